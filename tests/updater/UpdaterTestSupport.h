#pragma once
// Folders of files for the updater tests: writing trees, reading them back
// for comparison, and packed bodies as the update servers keep them.
#include "UpdaterFixtures.h"

#include "updater/uUpdateDownload.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace updater_test {

using Tree = QMap<QString, QByteArray>;  // relative path -> content

void WriteTree(const QString& root, const Tree& tree);
// Every file below root (hidden ones too), by relative path.
Tree ReadTree(const QString& root);
using updatertest::Md5Hex;
using updatertest::ReadFile;
using updatertest::WriteFile;
QByteArray Pack(const QByteArray& content);

// A body of chunks x ZeroChunkBytes zeros, handed to piece in pieces of a
// few kilobytes, so that a test makes bodies of any size without holding
// them or spending long on packing.
inline constexpr qint64 ZeroChunkBytes = 1024 * 1024;
void ZeroBody(qint64 chunks, const std::function<void(const QByteArray&)>& piece);
// Its content's digest.
QString ZeroMd5(qint64 chunks);

// A child process of parent, or 0 (none, or no parent).
pid_t ChildOf(pid_t parent);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// A file of the description for content at relative path (sname with "\").
updater::TDownloadFile FileFor(const QString& relative, const QByteArray& content);

}  // namespace updater_test
