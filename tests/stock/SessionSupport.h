#pragma once
// The process-wide pieces a session needs, set up for one test: server
// lists naming the given WCF hosts, the user of the shared block, and the
// module folder with its error log.
#include "ServerListFile.h"
#include "Units/VemoConf.h"
#include "shell/app/uKoxUtils.h"
#include "stock/run/uICError.h"
#include "stock/run/uImportMessage.h"

#include "platform/Ansi.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <mutex>

namespace stocktest {

using testsupport::WriteServerList;

class SessionEnvironment {
public:
    // hosts: "127.0.0.1:port" entries of the "VEMOWcfService" list.
    explicit SessionEnvironment(const QStringList& hosts, const QString& user = QStringLiteral("测试用户"),
                                const QString& password = QStringLiteral("secret")) {
        WriteServerList(FDir.path(), hosts);
        shell::ServerConf = shell::LoadServerConf(FDir.path(), units::DefaultVemoSettings());
        shell::ShareUserInfo = units::TShareUser{};
        shell::ShareUserInfo.Userid = 10001;
        units::SetShareText(shell::ShareUserInfo.UserName, user);
        units::SetShareText(shell::ShareUserInfo.UserPass, password);
        QDir(FDir.path()).mkpath(QStringLiteral("ImportIC"));
        stock::SetImportICFolder(FDir.filePath(QStringLiteral("ImportIC/")));
        stock::SetImportMessageHandler([this](const QString& text) {
            std::lock_guard lock(FLock);
            FMessages << text;
        });
    }
    ~SessionEnvironment() {
        stock::SetImportMessageHandler({});
        stock::SetImportICFolder(QString());
        shell::ServerConf.reset();
    }
    QStringList Messages() const {
        std::lock_guard lock(FLock);
        return FMessages;
    }
    QString LogPath() const { return FDir.filePath(QStringLiteral("ImportIC/ic_error.txt")); }
    QByteArray LogBytes() const {
        QFile f(LogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The text of each line without its time stamp.
    QStringList LogTexts() const {
        QStringList out;
        for (const QString& line : platform::FromAnsi(LogBytes()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.mid(20);
        return out;
    }
    QString Folder() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
    mutable std::mutex FLock;
    QStringList FMessages;
};

}  // namespace stocktest
