#include "updater/uUpdateFinish.h"

#include "updater/uSession.h"
#include "updater/uStopClients.h"
#include "updater/uUpdateFiles.h"
#include "updater/uWorkArea.h"

#include "platform/Component.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace updater {

namespace {

const QString kFinished = QStringLiteral("Pimbo更新完成: ");
const QString kStartFailed = QStringLiteral("启动Pimbo失败: ");
const QString kStarted = QStringLiteral("已启动Pimbo.");
const QString kNoUpdate = QStringLiteral("noupdate");
const char* const kComponents[] = {"VemoTalk.ocx", "ImageOle.dll"};

}  // namespace

QString ShellQuote(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            out += QStringLiteral("'\\''");
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

TUpdateFinish::TUpdateFinish(QString appPath, QString updatePath, std::function<void(const QString&)> log)
    : FAppPath(std::move(appPath)), FUpdatePath(std::move(updatePath)), FLog(std::move(log)) {}

void TUpdateFinish::Log(const QString& text) {
    if (FLog)
        FLog(text);
}

QString TUpdateFinish::InstalledPath(const char* name) const {
    return FAppPath + MatchInstalledPath(FAppPath, QLatin1String(name));
}

QString TUpdateFinish::MainClientPath() const {
    return InstalledPath(kMainClientFile);
}

bool TUpdateFinish::Start(const QString& program, const QStringList& args, QString* error) {
    if (FStarter)
        return FStarter(program, args, error);
    return RunAsConsoleUser(program, error, args);
}

bool TUpdateFinish::StartMainClientNoUpdate() {
    QString error;
    if (Start(MainClientPath(), {kNoUpdate}, &error))
        return true;
    Log(kStartFailed + error);
    return false;
}

void TUpdateFinish::FinishUpdate(bool silent, const QString& versionText) {
    Log(kFinished + versionText);
    QString error;
    // No second try with the updater's own rights: those may be root's.
    if (!Start(MainClientPath(), {}, &error) && !silent)
        Log(kStartFailed + error);
    Log(kStarted);
}

int RegisterComponentMain(const QString& file) {
    const platform::ComponentCall call = platform::CallComponentEntry(file, "DllRegisterServer");
    return call.state == platform::ComponentCall::State::Called && call.result >= 0 ? 0 : 1;
}

void TUpdateFinish::RegisterComponents() {
    if (FRegistrar.isEmpty())
        return;
    for (const char* name : kComponents) {
        const QString path = platform::FindFileNoCase(FAppPath, QLatin1String(name));
        if (path.isEmpty())
            continue;
        // Our lock is not passed on: a slow registration holds nothing.
        QString error;
        const pid_t pid =
            platform::StartProgramIn(FAppPath, FRegistrar, {QLatin1String(kRegisterComponentMode), path}, &error);
        platform::ReapWhenEnded(pid);
    }
}

QString TUpdateFinish::NewUpdaterPath() const { return TWorkFolder(FUpdatePath).Download(FNewUpdaterName); }

QString TUpdateFinish::InstalledUpdaterPath() const {
    return InstalledPath(kUpdaterFile);
}

QString TUpdateFinish::WriteAutoUpdateBat(const QString& newUpdaterMd5) const {
    const QString source = NewUpdaterPath();
    const QString target = InstalledUpdaterPath();
    const QString temp = TemporaryNameFor(target);
    const QString script = FAppPath + QLatin1String(kAutoUpdateScript);
    QString text;
    text += QStringLiteral("#!/bin/sh\n");
    // Whatever reads our output may be gone by now: a line written there
    // would end the script half way.
    text += QStringLiteral("exec </dev/null >/dev/null 2>&1\n");
    // The pause does not hold the lock: a killed script leaves it free.
    // Every command runs with the lock's descriptor closed: a command left
    // running by a killed script must not hold the installation.
    const QString noLock = QStringLiteral(" %1>&-").arg(kScriptLockFd);
    text += QStringLiteral("sleep %1%2\n").arg(FPauseSeconds).arg(noLock);
    text += QStringLiteral("new=%1\n").arg(ShellQuote(source));
    text += QStringLiteral("tmp=%1\n").arg(ShellQuote(temp));
    text += QStringLiteral("if [ \"$(exec%1; md5sum < \"$new\" | cut -c1-32)\" = %2 ] &&\n")
                .arg(noLock, ShellQuote(newUpdaterMd5.toLower()));
    text += QStringLiteral("  cp -f -- \"$new\" \"$tmp\"%1 && chmod 755 \"$tmp\"%1 && mv -f -- \"$tmp\" %2%1; then\n")
                .arg(noLock, ShellQuote(target));
    QStringList removals;
    for (const QString& path : WorkFolderRemovals(FUpdatePath))
        removals << ShellQuote(path);
    text += QStringLiteral("  rm -rf -- %1%2\n").arg(removals.join(QLatin1Char(' ')), noLock);
    text += QStringLiteral("else\n");
    text += QStringLiteral("  rm -f -- \"$tmp\"%1\n").arg(noLock);
    text += QStringLiteral("fi\n");
    // The lock goes before the script's file: once that is gone, the
    // installation is free.
    text += QStringLiteral("exec%1\n").arg(noLock);
    text += QStringLiteral("rm -f -- %1\n").arg(ShellQuote(script));
    return text;
}

TUpdateFinish::TSelfUpdate TUpdateFinish::UpdateSelf(const QString& newUpdaterMd5) {
    const QString source = NewUpdaterPath();
    if (newUpdaterMd5.isEmpty() || FileMd5Hex(source) != newUpdaterMd5) {
        Log(QString::fromUtf8(kSelfNotVerifiedLog) + source);
        return TSelfUpdate::NotVerified;
    }
    const QString script = FAppPath + QLatin1String(kAutoUpdateScript);
    QString error;
    if (!WriteFileAtomically(script, QFile::encodeName(WriteAutoUpdateBat(newUpdaterMd5)), &error, nullptr, 0700)) {
        Log(error);
        return TSelfUpdate::NotStarted;
    }
    if (platform::StartProgramPassing(FAppPath, QStringLiteral("/bin/sh"), {script}, {{FLockFd, kScriptLockFd}}, &error) <= 0) {
        Log(error);
        QFile::remove(script);
        return TSelfUpdate::NotStarted;
    }
    return TSelfUpdate::Started;
}

void TUpdateFinish::FormClose(bool updateIsSuccess, bool isNeedUpdateSelf, const QString& newUpdaterMd5) {
    RegisterComponents();
    if (!updateIsSuccess)
        return;
    // Not started: the work folder keeps the new updater for the next run.
    if (isNeedUpdateSelf && UpdateSelf(newUpdaterMd5) != TSelfUpdate::NotVerified)
        return;
    // A journal left in it is a step still to be made (or undone).
    if (QFileInfo::exists(TWorkFolder(FUpdatePath).Journal()))
        return;
    RemoveWorkFolder(FUpdatePath);
}

}  // namespace updater
