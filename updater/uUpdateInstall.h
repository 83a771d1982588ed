#pragma once
// Installing the downloaded files over the program folder, running the
// install actions, and putting the old files back when a file cannot be
// placed or the user quits. A failed action does not undo the install.
//
// Before the first file is replaced a journal in the work folder records
// every file the install will touch and whether it existed. Each file is
// replaced by a rename, so it is always wholly old or wholly new; a run
// that dies in the middle leaves the journal, and the next run rolls the
// installation back from it (RecoverInterrupted).
//
// When the update brings a new updater, the commit rewrites the journal to
// name only that last step: until the new updater is in place the
// installation is mid-update, and the next run puts it there first.
#include "updater/uUpdateDownload.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

namespace updater {

class TUpdateActions;

class TUpdateInstall {
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        std::function<void(int percent)> progress;  // also lets pending work run
        std::function<bool()> userQuit;             // the user's fcanClose
        // Stops the programs of this user running from path; false when one
        // is left running.
        std::function<bool(const QString& path)> stopRunningFile;
    };

    // appPath and updatePath (the work folder) end in "/". selfName is the
    // file name of the running updater, which the install leaves for the
    // self-replacement after the end.
    TUpdateInstall(QString appPath, QString updatePath, QString selfName, Hooks hooks);

    // The install step; true once the files are in place (the actions have
    // then run, failed ones logged, and the new descriptions are installed).
    // False after a rollback.
    bool WMUpdateInstall(const std::vector<TDownloadFile>& files, TUpdateActions* actions);
    // Puts back what the journal names; nothing when there is none.
    bool Rollback();
    // At start-up: a journal left by a run that died means the installation
    // may be half new; roll it back, or, when only the new updater was
    // still to be placed, place it. True when there was something to do.
    bool RecoverInterrupted();
    // Whether the journal names only the updater's own replacement.
    bool SelfReplacementPending() const;

    bool IsNeedUpdateSelf() const { return FIsNeedUpdateSelf; }
    QString JournalPath() const;

    // Round half to even of index / count x 90.
    static int InstallPercent(int index, int count);

private:
    struct Entry {
        QString relative;
        bool existed = false;
    };
    // The new updater: where the download left it, where it goes, its digest.
    struct SelfStep {
        QString source;
        QString target;
        QString md5;
    };
    bool WriteJournal(const std::vector<Entry>& entries);
    bool WriteSelfStep(const SelfStep& step);
    bool WriteJournalObject(const QJsonObject& journal);
    // False when there is no journal of files (none, or only the self step).
    bool ReadJournal(std::vector<Entry>* entries) const;
    bool ReadSelfStep(SelfStep* step) const;
    // Places the new updater and drops what the update left in the work
    // folder; false (the journal kept) when it could not be placed.
    bool FinishSelfReplacement(const SelfStep& step);
    // A listed file: its digest, where the download left it and where it
    // goes, both relative to their folders.
    struct Placement {
        QString md5;
        QString source;
        QString target;
        bool delayed = false;  // left to its INSTALL action
    };
    // The steps of the install, in order.
    bool PlanPlacements(const std::vector<TDownloadFile>& files, const TUpdateActions* actions,
                        std::vector<Placement>* placements);
    std::vector<Entry> JournalEntries(const std::vector<Placement>& placements) const;
    bool BackUpDescriptions();
    bool CopyFiles(const std::vector<Placement>& placements);
    void RunActions(TUpdateActions* actions);
    void PlaceWhatActionsLeft(const std::vector<Placement>& placements);
    void InstallDescriptions();
    void Commit();

    bool CopyOne(const Placement& p);
    bool PlaceFile(const Placement& p);
    bool RestoreEntries(const std::vector<Entry>& entries);
    void Log(const QString& text);
    void Show(int percent);

    QString FAppPath;
    QString FUpdatePath;
    QString FSelfName;
    Hooks FHooks;
    bool FIsNeedUpdateSelf = false;
    SelfStep FSelfStep;
    int FFileCount = 0;
    int FFileIndex = 0;
    QSet<QString> FStepped;  // top entries whose step was shown
};

}  // namespace updater
