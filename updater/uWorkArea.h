#pragma once
// Where one installation keeps its download, backups and journal inside its
// work folder. The work folder is named after the installation's path
// without regard to letter case, so two installations whose paths differ
// only by case are given one work folder; on Linux they are two. The first
// to claim the folder (its path recorded in "install.owner") keeps its
// files at the top, as the main client expects; the other keeps them in a
// folder of its own below, named by the MD5 of its exact path, and reads
// the descriptions the main client placed at the top from a copy there.
// The install lock (one per work folder) keeps the two from meeting.
#include <QString>
#include <QStringList>
#include <functional>

namespace updater {

inline constexpr const char* kOwnerFile = "install.owner";

using TLog = std::function<void(const QString&)>;

// The folder ("/" at the end) where appPath's run keeps its files: work, or
// the area of its own below it; empty (logged) when that cannot be made.
// Run only under the install lock.
QString ChooseWorkArea(const QString& work, const QString& appPath, const TLog& log);

// The folder below work that appPath keeps its files in when another
// installation holds the top ("/" at the end).
QString OwnArea(const QString& work, const QString& appPath);

// What removing a work folder at the end of a run removes: the folder
// itself, or, while another installation's area below it still holds a
// journal, everything in it but that area.
QStringList WorkFolderRemovals(const QString& work);
// Removes them; true when all went.
bool RemoveWorkFolder(const QString& work);

}  // namespace updater
