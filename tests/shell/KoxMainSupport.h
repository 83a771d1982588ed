#pragma once
// Shared by the tests of the main window and its bars: a program folder
// with the configuration of fixtures/KoxMain.cfg and the painted picture
// library, a logged-in user, and rights documents.
#include "MouseInput.h"
#include "TestApp.h"

#include "platform/Ansi.h"
#include "shell/app/uAppParams.h"
#include "shell/config/uConfig.h"
#include "shell/config/uConfigXml.h"
#include "shell/app/uKoxUtils.h"
#include "shell/modules/uModuleManager.h"
#include "shell/config/uResManager.h"
#include "shell/modules/uRightsDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <utility>

namespace koxmaintest {

inline QString Id(int product) { return shell::FormatModuleId(product); }
inline shell::TModuleItem* Module(int product) { return shell::ModuleManager().GetModule(Id(product)); }

// A rights fragment: the products held, each with its title flag S.
inline QString Rights(std::initializer_list<std::pair<int, int>> products) {
    QString text = QStringLiteral("<Products>");
    for (const auto& [p, s] : products)
        text += QStringLiteral("<Product><P>%1</P><S>%2</S></Product>").arg(p).arg(s);
    return text + QStringLiteral("</Products>");
}

// The stored rights of a fragment, as the rights loop keeps them.
inline QString StoredRights(std::initializer_list<std::pair<int, int>> products) {
    return shell::ReadRightsDocument(Rights(products), shell::ModuleManager()).Rights;
}

// Objects freed with deleteLater are gone after this.
inline void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class TProgramFolder {
public:
    // host: where the configuration's pages live; by default a port that refuses.
    explicit TProgramFolder(const QString& host = QStringLiteral("127.0.0.1:9")) {
        testinput::App();
        QStandardPaths::setTestModeEnabled(true);
        QFile in(QStringLiteral(KOX_SOURCE_DIR "/tests/shell/fixtures/KoxMain.cfg"));
        in.open(QIODevice::ReadOnly);
        QFile out(FDir.filePath(QLatin1String(shell::ConfigFileName)));
        out.open(QIODevice::WriteOnly);
        out.write(QString::fromUtf8(in.readAll()).replace(QStringLiteral("@HOST@"), host).toUtf8());
        out.close();
        shell::AppPath = FDir.path() + QLatin1Char('/');
        shell::AppParams = shell::TAppParams{"1001", QStringLiteral("tester"), QStringLiteral("NotDefined"), "1", "0", ""};
        shell::InstallResManager(std::make_unique<shell::TResManager>(QStringLiteral(KOX_BIN_DIR "/KoxR.dll")));
    }
    ~TProgramFolder() {
        shell::Config.reset();
        shell::InstallResManager(nullptr);
        shell::AppParams = shell::TAppParams();
        shell::AppPath.clear();
    }

    QString Path() const { return FDir.path(); }
    QString Log() const {
        QFile f(FDir.filePath(QLatin1String(shell::KoxLogFile)));
        return f.open(QIODevice::ReadOnly) ? platform::FromAnsi(f.readAll()) : QString();
    }
    // The registries as the main window loads them, without the window.
    void LoadRegistries() {
        shell::Config = std::make_shared<shell::TXmlConfig>(FDir.filePath(QLatin1String(shell::ConfigFileName)), QString());
        shell::LoadRegistries(*shell::Config);
    }

private:
    QTemporaryDir FDir;
};

}  // namespace koxmaintest
