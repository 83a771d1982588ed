#pragma once
// Folders of files for the updater tests: writing trees, reading them back
// for comparison, and packed bodies as the update servers keep them.
#include "UpdaterFixtures.h"

#include "updater/uUpdateDownload.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace updater_test {

using Tree = QMap<QString, QByteArray>;  // relative path -> content

void WriteTree(const QString& root, const Tree& tree);
// Every file below root (hidden ones too), by relative path.
Tree ReadTree(const QString& root);
using updatertest::Md5Hex;
using updatertest::ReadFile;
using updatertest::WriteFile;
QByteArray Pack(const QByteArray& content);

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// A file of the description for content at relative path (sname with "\").
updater::TDownloadFile FileFor(const QString& relative, const QByteArray& content);

}  // namespace updater_test
