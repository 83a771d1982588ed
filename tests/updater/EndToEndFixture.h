#pragma once
// A whole update as real processes: the stand-in main client places the
// descriptions that update-gen wrote and starts Update; platform-sim serves
// the packed files; Update stops the running main client and Kox, replaces
// them, a file in a subfolder and itself, runs one install action of each
// kind against its fake, and starts the new main client.
#include "Helpers.h"
#include "TestApp.h"
#include "UpdaterFixtures.h"
#include "UpdaterTestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace updatertest {

inline constexpr int DeadlineMs = 30000;
// The new main client notes each start beside the installation.
inline constexpr const char* NewMainClient = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/../started.txt\"\n";

class UpdateEndToEnd : public ::testing::Test {
protected:
    using Tree = updater_test::Tree;

    void SetUp() override;
    // Every process the case started ends with it: the main clients the
    // updater starts again, registrations, scripts and their pauses.
    void TearDown() override;

    // Packs version 2.0 for these servers: paths on platform-sim, or full URLs.
    void Generate(const QStringList& servers, const QString& ver = QStringLiteral("2.0"),
                  const QString& from = QStringLiteral("new"), const QString& out = QStringLiteral("server"));
    QProcess& Run(const QString& program, const QStringList& args, bool waitReady);
    // mainclient-sim places the descriptions, starts Update silent and
    // waits for its end.
    void RunUpdate(const QString& server = QStringLiteral("server"));
    // mainclient-sim started on Update; returns the line that names its pid.
    QString StartUpdate(const QString& server = QStringLiteral("server"));
    QString Log() const;
    QString LockFile() const;
    // Whether a run could take the installation now.
    bool LockIsFree() const;
    // The self-replacement script while it runs.
    pid_t Script() const;
    // The script in its pause (started with a long one): the script and its sleep.
    std::pair<pid_t, pid_t> ScriptInItsPause() const;
    // The installation as version 2.0 leaves it.
    Tree NewTree(const Tree& before) const;
    // Waits for the end that follows a successful run: the updater replaced,
    // the work folder gone and the script ended.
    void WaitForTheNewVersion();
    void WaitForTheScriptsEnd();

    QTemporaryDir FDir;
    QString FApp, FData, FWork;
    QByteArray FUpdater, FNewUpdater;
    testsupport::ScopedRuntimeDir FRuntime;
    testsupport::LineProcess FSim;
    std::unique_ptr<testing_support::SimServer> FServer;
    std::vector<std::unique_ptr<QProcess>> FRunning;
};

}  // namespace updatertest
