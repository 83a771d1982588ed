/*
 * Tests for the update action list: splitting parameter text, writing registry values by root and
 * type, loading actions from an XML element, running the list, registering components and
 * replacing services. The fixture points one TUpdateActions at a program folder, a download
 * folder, a folder-backed service manager and a file-backed registry store, all under one
 * temporary directory. It collects every progress text in reports, so a test can tell which stages
 * were reached. Running a list returns false when any action failed, yet the later actions still
 * run. A DWORD value that is no number is the one case that throws out of DoActions and ends the
 * list there.
 */
#include "updater/uUpdateActions.h"

#include "updater/uServiceApi.h"
#include "updater/uXmlGuard.h"

#include "UpdaterTestSupport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::RegistryData;
using updater::TUpdateActions;
using namespace updater_test;

namespace {

// Semicolons and blanks both split items, and blanks around items are dropped. Double quotes keep
// blanks inside one item, and a doubled quote inside quotes gives one quote. An empty field
// between or after semicolons stays as an empty item ("a;" gives "a" and ""), but empty text gives
// no items at all.
TEST(SplitDelimited, SemicolonsAndBlanksSeparateQuotesKeepBlanks) {
    struct Case {
        const char* text;
        QStringList items;
    };
    const Case cases[] = {
        {"Svc;\"My Service\";\"Runs\"", {"Svc", "My Service", "Runs"}},
        {"Svc;My Service;Runs", {"Svc", "My", "Service", "Runs"}},
        {"  a ; b ;c  ", {"a", "b", "c"}},
        {"a;;b", {"a", "", "b"}},
        {"a;", {"a", ""}},
        {"\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
        {"", {}},
        {"服务;显示 名", {"服务", "显示", "名"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::SplitDelimited(QString::fromUtf8(c.text)), c.items) << c.text;
}

// Value reads through a separate RegistryStore on the same file, so the checks see what the
// actions stored rather than state held inside the TUpdateActions.
class UpdateActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = tmp.path() + QStringLiteral("/app/");
        download = tmp.path() + QStringLiteral("/work/KEZUPDATE/");
        actions.SetAppPath(app);
        actions.SetUpdatePath(download);
        actions.SetServiceManager(platform::FolderServiceManager(Services()));
        actions.SetRegistryStore(std::make_unique<platform::RegistryStore>(RegistryFile()));
        actions.SetServiceStopWaitMs(100);
        // Every progress text is kept in order, so tests can count reports or compare the exact
        // sequence of stages.
        actions.SetOnUpdateProgress([this](const QString& t) { reports.append(t); });
    }
    QString Services() const { return tmp.path() + QStringLiteral("/services"); }
    QString RegistryFile() const { return tmp.path() + QStringLiteral("/registry.json"); }
    std::optional<RegistryData> Value(const QString& root, const QString& path, const QString& key) const {
        return platform::RegistryStore(RegistryFile()).Read(root, path, key);
    }
    // A parse failure returns false before LoadFromNode is reached. The document is a member, so
    // the element handed over stays in a live document for the whole test.
    bool Load(const QString& xml) {
        if (!doc.setContent(xml))
            return false;
        return actions.LoadFromNode(doc.documentElement());
    }

    QTemporaryDir tmp;
    QString app, download;
    TUpdateActions actions;
    QStringList reports;
    QDomDocument doc;
};

// Root names must be upper case: a lower-case root fails and HKEY_USERS is refused. Type names
// match in any case. A STRING value has %InstallDir% (any case) replaced by the program folder as
// given, and the rest is upper-cased: "%InstallDir%bin\tool.exe" becomes app + "BIN\TOOL.EXE". A
// DWORD takes decimal, "$" hex ($1f is 31), and -1 wraps to 0xFFFFFFFF. BINARY returns true but
// stores nothing.
TEST_F(UpdateActionsTest, RegistryValuesAreWrittenAsTheActionSays) {
    struct Case {
        const char* root;
        const char* type;
        const char* value;
        bool ok;
        std::optional<RegistryData> stored;
    };
    const QString dir = app;
    const Case cases[] = {
        {"HKEY_LOCAL_MACHINE", "STRING", "%InstallDir%bin\\tool.exe", true, RegistryData(dir + "BIN\\TOOL.EXE")},
        {"HKEY_CURRENT_USER", "string", "%installdir%", true, RegistryData(dir)},
        {"HKEY_CLASSES_ROOT", "dword", "10", true, RegistryData(std::uint32_t(10))},
        {"HKEY_CURRENT_USER", "DWORD", "$1f", true, RegistryData(std::uint32_t(31))},
        {"HKEY_CURRENT_USER", "DWORD", "-1", true, RegistryData(std::uint32_t(0xFFFFFFFF))},
        {"HKEY_CURRENT_USER", "BINARY", "00", true, std::nullopt},
        {"hkey_local_machine", "STRING", "x", false, std::nullopt},
        {"HKEY_USERS", "STRING", "x", false, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.type + " " + c.value);
        // Each case writes its own key (V0, V1, ...), so a refused case is checked against a key
        // that no earlier case could have written.
        const QString key = QStringLiteral("V%1").arg(n++);
        EXPECT_EQ(actions.Registry(QLatin1String(c.root), QStringLiteral("Software\\Kez\\Pimbo"), key,
                                   QLatin1String(c.type), QString::fromUtf8(c.value)),
                  c.ok);
        // The path is read back in another letter case, so the store finds paths without regard to
        // case.
        EXPECT_EQ(Value(QLatin1String(c.root), QStringLiteral("software\\KEZ\\pimbo"), key), c.stored);
    }
    // The progress text is reported once per call, for the refused roots too: all eight calls
    // count.
    EXPECT_EQ(reports.count(QStringLiteral("正在更新注册表...")), n);
}

// A writer may put the actions in a namespace under any prefix; they are
// read by their local names, as the rest of the description is.
TEST_F(UpdateActionsTest, ActionsAreReadByLocalNameWhateverThePrefix) {
    for (const char* prefix : {"", "v:", "update:"}) {
        SCOPED_TRACE(prefix);
        const QString p = QString::fromLatin1(prefix);
        // With no prefix the namespace is declared as the default one. Otherwise "v:" loses its
        // colon and gives the xmlns:v declaration.
        const QString xmlns = p.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + p.chopped(1);
        const QDomDocument described = updater::ParseGuardedXml(QStringLiteral(
            "<%1Actions %2='urn:pimbo:update'>"
            "<%1FILE Name='\\svc' OperateType='INSTALL' Params='Svc;Name;Text'/>"
            "<%1REGISTRY Root='HKEY_CURRENT_USER' Path='Software\\Kez' Key='Mode' KeyType='STRING' KeyValue='on'/>"
            "</%1Actions>").arg(p, xmlns).toUtf8());
        // Each pass gets its own TUpdateActions and an emptied registry file, so the Mode check
        // cannot pass on an earlier pass's write.
        TUpdateActions fresh;
        fresh.SetAppPath(app);
        fresh.SetUpdatePath(download);
        fresh.SetServiceManager(platform::FolderServiceManager(Services()));
        fresh.SetRegistryStore(std::make_unique<platform::RegistryStore>(RegistryFile()));
        QFile::remove(RegistryFile());
        ASSERT_TRUE(fresh.LoadFromNode(described.documentElement()));
        EXPECT_TRUE(fresh.IsDelayed(QStringLiteral("\\svc")));
        fresh.DoActions();  // the service program is missing: that action fails
        // "on" comes back as "ON", the same upper-casing as any STRING value.
        EXPECT_EQ(Value(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("Software\\Kez"), QStringLiteral("Mode")),
                  RegistryData(QStringLiteral("ON")));
    }
}

// For a DWORD, a word, empty text, a bare "$" or a value above 32 bits throws TActionError instead
// of returning false. In DoActions the throw escapes, so the STRING action after it never runs and
// B stays unset.
TEST_F(UpdateActionsTest, ADwordThatIsNoNumberEndsTheList) {
    for (const char* value : {"ten", "", "$", "99999999999"}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(actions.Registry(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("K"), QStringLiteral("N"),
                                      QStringLiteral("DWORD"), QLatin1String(value)),
                     updater::TActionError);
    }
    ASSERT_TRUE(Load(QStringLiteral("<Actions>"
                                    "<REGISTRY Root='HKEY_CURRENT_USER' Path='K' Key='A' KeyType='DWORD' KeyValue='x'/>"
                                    "<REGISTRY Root='HKEY_CURRENT_USER' Path='K' Key='B' KeyType='STRING' KeyValue='b'/>"
                                    "</Actions>")));
    EXPECT_THROW(actions.DoActions(), updater::TActionError);
    EXPECT_FALSE(Value(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("K"), QStringLiteral("B")));
}

// Element and type names are matched without regard to case ("registry", "String"). Although
// earlier entries fail or are not actions, the registry write at the end still happens.
TEST_F(UpdateActionsTest, AFailedActionFailsTheListButTheOthersStillRun) {
    ASSERT_TRUE(Load(QStringLiteral("<Actions>"
                                    "<FILE Name='\\svc' OperateType='INSTALL' Params='OnlyTwo;Items'/>"
                                    "<Other/>"
                                    "<FILE Name='\\x' OperateType='COPY'/>"
                                    "<registry Root='HKEY_CURRENT_USER' Path='K' Key='B' KeyType='String' KeyValue='b'/>"
                                    "</Actions>")));
    // Only the INSTALL entry's file counts as delayed; the COPY entry is not listed.
    EXPECT_EQ(actions.DelayUpdateFiles(), QStringList{QStringLiteral("\\svc")});
    EXPECT_FALSE(actions.DoActions());
    EXPECT_EQ(Value(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("K"), QStringLiteral("B")),
              RegistryData(QStringLiteral("B")));
    // Without an element nothing runs, and loading none keeps what was loaded.
    TUpdateActions empty;
    EXPECT_FALSE(empty.DoActions());
    EXPECT_FALSE(empty.LoadFromNode({}));
}

// Each failing action gets one log line with its reason and the next one
// still runs; those that succeed get theirs too.
TEST_F(UpdateActionsTest, EachActionIsLoggedAndAFailureDoesNotStopTheList) {
    QStringList log;
    // Each action's outcome line is appended in order, so the expected lines below are matched by
    // position.
    actions.SetOnLog([&](const QString& line) { log.append(line); });
    // A service manager that refuses: its folder cannot be made.
    WriteFile(tmp.path() + QStringLiteral("/blocked"), "a file where the folder should be");
    actions.SetServiceManager(platform::FolderServiceManager(tmp.path() + QStringLiteral("/blocked/services")));
    WriteFile(download + QStringLiteral("svc"), "service program");
    QDir().mkpath(app);
    // The component sits in the program folder under the name the REG action uses, so the lookup
    // succeeds and the failure comes from the missing entry.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOX_TEST_FIXTURES "/libupdater_test_component_noentry.so"),
                            app + QStringLiteral("tool.dll")));
    ASSERT_TRUE(Load(QStringLiteral(
        "<Actions>"
        "<REGISTRY Root='HKEY_CURRENT_USER' Path='K' Key='A' KeyType='STRING' KeyValue='a'/>"
        "<FILE Name='\\tool.dll' OperateType='REG'/>"
        "<REGISTRY Root='hkey_current_user' Path='K' Key='L' KeyType='STRING' KeyValue='l'/>"
        "<FILE Name='\\svc' OperateType='INSTALL' Params='OnlyTwo;Items'/>"
        "<FILE Name='\\svc' OperateType='INSTALL' Params='KezSvc;Kez;Runs'/>"
        "<FILE Name='\\x' OperateType='COPY'/>"
        "<REGISTRY Root='HKEY_CURRENT_USER' Path='K' Key='B' KeyType='STRING' KeyValue='b'/>"
        "</Actions>")));
    EXPECT_FALSE(actions.DoActions());
    EXPECT_EQ(Value(QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("K"), QStringLiteral("B")),
              RegistryData(QStringLiteral("B")));
    // Each line starts with a done or failed prefix, the element, the operation and the file or
    // the root, path and key. A failure adds its reason after ": ". The lower-case root is named
    // in its own reason, and the parameter check reports "2 of the 3 items". The well-formed
    // INSTALL fails at the blocked service manager. The COPY entry gets no line, so seven actions
    // give six lines.
    const struct {
        const char* start;
        const char* reason;
    } lines[] = {
        {"安装操作完成: REGISTRY HKEY_CURRENT_USER\\K A", ""},
        {"安装操作失败: FILE REG \\tool.dll: ", "has no DllRegisterServer"},
        {"安装操作失败: REGISTRY hkey_current_user\\K L: ", "hkey_current_user"},
        {"安装操作失败: FILE INSTALL \\svc: ", "2 of the 3 items"},
        {"安装操作失败: FILE INSTALL \\svc: ", "安装Pimbo服务失败: "},
        {"安装操作完成: REGISTRY HKEY_CURRENT_USER\\K B", ""},
    };
    // Asserting the count first keeps the indexing below in range, and it prints the whole log
    // when it differs.
    ASSERT_EQ(log.size(), std::size(lines)) << log.join(QLatin1Char('\n')).toStdString();
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_TRUE(log[qsizetype(i)].startsWith(QString::fromUtf8(lines[i].start))) << log[qsizetype(i)].toStdString();
        EXPECT_TRUE(log[qsizetype(i)].contains(QString::fromUtf8(lines[i].reason))) << log[qsizetype(i)].toStdString();
    }
    // The component was never called, so nothing was reported for it.
    EXPECT_FALSE(reports.contains(QStringLiteral("正在注册组件...")));
}

// The good fixture appends "registered" to the file named by KOX_TEST_COMPONENT_MARK. The failing
// one reports progress and then returns false. A library without the entry, or a file that does
// not exist, fails before any progress is reported. The single mark line afterwards shows that
// only the good library wrote to it.
TEST_F(UpdateActionsTest, ComponentsRegisterThroughTheirExportedEntry) {
    const QString mark = tmp.path() + QStringLiteral("/mark");
    qputenv("KOX_TEST_COMPONENT_MARK", QFile::encodeName(mark));
    struct Case {
        const char* library;
        bool ok;
        bool reported;
    };
    const Case cases[] = {
        {"libupdater_test_component_good.so", true, true},
        {"libupdater_test_component_failing.so", false, true},
        {"libupdater_test_component_noentry.so", false, false},
        {"missing.so", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        reports.clear();
        EXPECT_EQ(actions.RegisterOleFile(QStringLiteral(KOX_TEST_FIXTURES "/") + QLatin1String(c.library), true), c.ok);
        EXPECT_EQ(reports.contains(QStringLiteral("正在注册组件...")), c.reported);
    }
    EXPECT_EQ(ReadFile(mark), "registered\n");

    // A REG action names the component inside the program folder.
    QDir().mkpath(app);
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOX_TEST_FIXTURES "/libupdater_test_component_good.so"),
                            app + QStringLiteral("tool.dll")));
    // "reg" in lower case is accepted. The "\..\" name leaves the program folder and is refused,
    // so DoActions returns false and the mark gains only one more line.
    ASSERT_TRUE(Load(QStringLiteral("<Actions><FILE Name='\\tool.dll' OperateType='reg'/>"
                                    "<FILE Name='\\..\\tool.dll' OperateType='REG'/></Actions>")));
    EXPECT_FALSE(actions.DoActions());  // the second leaves the folder
    EXPECT_EQ(ReadFile(mark), "registered\nregistered\n");
}

// The old service is created and started first. Its empty description means no Description value
// is stored, which the next check confirms.
TEST_F(UpdateActionsTest, ServicesAreReplacedOnlyOnceTheirNewProgramIsInPlace) {
    auto scm = platform::FolderServiceManager(Services());
    platform::RegistryStore registry(RegistryFile());
    WriteFile(app + QStringLiteral("svc"), "old service program");
    ASSERT_TRUE(updater::ServiceCreate(*scm, registry, app + QStringLiteral("svc"), QStringLiteral("KezSvc"),
                                       QStringLiteral("Old"), QString(), 16, 2));
    ASSERT_TRUE(scm->Start(QStringLiteral("KezSvc")));
    EXPECT_FALSE(Value(QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("System\\CurrentControlSet\\Services\\KezSvc"),
                       QStringLiteral("Description")));

    // No new program anywhere: the running service stays as it is.
    QFile::remove(app + QStringLiteral("svc"));
    // With the program gone from both folders, InstallService reports the missing file and does
    // not touch the running service.
    EXPECT_FALSE(actions.InstallService(download + QStringLiteral("svc"), QStringLiteral("KezSvc"), QStringLiteral("New"),
                                        QStringLiteral("D")));
    EXPECT_TRUE(reports.contains(QStringLiteral("服务程序文件不存在，注册失败!")));
    EXPECT_TRUE(scm->IsRunning(QStringLiteral("KezSvc")));

    reports.clear();
    WriteFile(download + QStringLiteral("svc"), "new service program");
    ASSERT_TRUE(actions.InstallService(download + QStringLiteral("svc"), QStringLiteral("KezSvc"),
                                       QStringLiteral("New Name"), QStringLiteral("Runs the platform")));
    // A replacement reports three stages in this order: update the program, stop the service,
    // start it again. The new bytes are in the program folder, the service runs again and the
    // description is stored under the service's key.
    EXPECT_EQ(reports, (QStringList{QStringLiteral("正在更新服务程序..."), QStringLiteral("正在停止服务程序..."),
                                    QStringLiteral("正在启动Pimbo服务程序...")}));
    EXPECT_EQ(ReadFile(app + QStringLiteral("svc")), "new service program");
    EXPECT_TRUE(scm->IsRunning(QStringLiteral("KezSvc")));
    EXPECT_EQ(Value(QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("System\\CurrentControlSet\\Services\\KezSvc"),
                    QStringLiteral("Description")),
              RegistryData(QStringLiteral("Runs the platform")));

    // Names that no service manager takes are refused before anything runs.
    EXPECT_FALSE(actions.InstallService(download + QStringLiteral("svc"), QStringLiteral("../etc"), QStringLiteral("x"),
                                        QStringLiteral("y")));
}

}  // namespace
