#include "updater/uUpdateFinish.h"

#include "updater/uSession.h"
#include "updater/uStopClients.h"
#include "updater/uUpdateFiles.h"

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
const QString kSelfNotVerified = QStringLiteral("新的更新程序校验失败，未替换: ");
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

void TUpdateFinish::RegisterComponents() {
    for (const char* name : kComponents) {
        const QString path = platform::FindFileNoCase(FAppPath, QLatin1String(name));
        if (!path.isEmpty())
            platform::CallComponentEntry(path, "DllRegisterServer");
    }
}

QString TUpdateFinish::NewUpdaterPath() const {
    return FUpdatePath + QLatin1String(KEZUPDATE) + QLatin1Char('/') + FNewUpdaterName;
}

QString TUpdateFinish::InstalledUpdaterPath() const {
    return InstalledPath(kUpdaterFile);
}

QString TUpdateFinish::WriteAutoUpdateBat(const QString& newUpdaterMd5) const {
    const QString work = QDir::cleanPath(FUpdatePath);
    const QString source = NewUpdaterPath();
    const QString target = InstalledUpdaterPath();
    const QString temp = TemporaryNameFor(target);
    const QString script = FAppPath + QLatin1String(kAutoUpdateScript);
    QString text;
    text += QStringLiteral("#!/bin/sh\n");
    text += QStringLiteral("sleep %1\n").arg(FPauseSeconds);
    text += QStringLiteral("new=%1\n").arg(ShellQuote(source));
    text += QStringLiteral("if [ \"$(md5sum < \"$new\" | cut -c1-32)\" = %1 ]; then\n")
                .arg(ShellQuote(newUpdaterMd5.toLower()));
    text += QStringLiteral("  cp -f -- \"$new\" %1 && chmod 755 %1 && mv -f -- %1 %2\n")
                .arg(ShellQuote(temp), ShellQuote(target));
    text += QStringLiteral("fi\n");
    text += QStringLiteral("rm -rf -- %1\n").arg(ShellQuote(work));
    text += QStringLiteral("rm -f -- %1\n").arg(ShellQuote(script));
    return text;
}

bool TUpdateFinish::UpdateSelf(const QString& newUpdaterMd5) {
    const QString source = NewUpdaterPath();
    if (newUpdaterMd5.isEmpty() || FileMd5Hex(source) != newUpdaterMd5) {
        Log(kSelfNotVerified + source);
        return false;
    }
    const QString script = FAppPath + QLatin1String(kAutoUpdateScript);
    if (!WriteFileAtomically(script, QFile::encodeName(WriteAutoUpdateBat(newUpdaterMd5)), nullptr, nullptr, 0700))
        return false;
    QString error;
    return platform::StartProgramIn(FAppPath, QStringLiteral("/bin/sh"), {script}, &error) > 0;
}

void TUpdateFinish::FormClose(bool updateIsSuccess, bool isNeedUpdateSelf, const QString& newUpdaterMd5) {
    RegisterComponents();
    if (!updateIsSuccess)
        return;
    if (isNeedUpdateSelf && UpdateSelf(newUpdaterMd5))
        return;
    QDir(QDir::cleanPath(FUpdatePath)).removeRecursively();
}

}  // namespace updater
