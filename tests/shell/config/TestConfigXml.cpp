/*
 * Checks how the configuration code reads KOX.cfg and the per-user title file into the
 * process-wide registries, and how edits are saved back. Each fixture test points the global
 * AppPath and AppParams at a fresh install folder and writes KOX.cfg there. It then calls
 * GetConfig and LoadRegistries through Load, and inspects the registries, the files on disk and
 * the log. Registries flattens every registry into text lines, so two whole loads can be compared.
 * GetConfig needs KOX.cfg to be in place first: when the file is missing or its XML is broken, it
 * throws EXmlError.
 */
#include "shell/config/uConfigXml.h"

#include "platform/Ansi.h"
#include "shell/app/uAppParams.h"
#include "shell/app/uKoxUtils.h"
#include "Units/uXmlDoc.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace shell;
using units::ChildElement;
using units::ChildElements;
using units::ParseXmlBytes;
using units::ParseXmlText;

namespace {

// The name is not ASCII, so the Users/<name>/ folder built from it puts non-ASCII characters into
// the paths that the code writes and the tests read.
const QString UserName = QStringLiteral("测试用户");
// Lets tests name modules by product number and compare against the id text that FormatModuleId
// makes from it.
QString Id(int product) { return FormatModuleId(product); }

QString FixtureText() {
    QFile f(QStringLiteral(KOX_SOURCE_DIR "/tests/shell/fixtures/KOX.cfg"));
    // EXPECT rather than ASSERT, because gtest's ASSERT works only in functions that return void.
    // A missing fixture gives an empty text, and the later checks fail instead.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// Everything the registries hold, as text, for comparisons.
QStringList Registries() {
    // Gives one line per module with its fields joined by '|', then one line per group, one per
    // home group with its modules joined by commas, and the title keys last. The lines follow each
    // manager's own order, so a reordering counts as a difference.
    QStringList lines;
    const TModuleManager& modules = ModuleManager();
    for (int i = 0; i < modules.Count(); ++i) {
        const TModuleItem* m = modules.Items(i);
        lines << QStringList{QString::number(m->ModuleType()), m->ModuleID(), m->GroupID(), m->DisplayName(),
                             m->Target(), m->BmpFile(), m->TitleBmpFile(), QString::number(m->Visible()),
                             QString::number(m->IsNew()), m->NewTimeout().toString(Qt::ISODate),
                             QString::number(m->LoginType())}
                     .join('|');
    }
    for (const auto& [id, name] : GroupManager())
        lines << QStringLiteral("group|") + id + '|' + name;
    for (int i = 0; i < MainManager().Count(); ++i)
        lines << QStringLiteral("home|") + MainManager().Items(i)->GroupID() + '|' +
                     MainManager().Items(i)->Modules().join(',');
    lines << QStringLiteral("titles|") + TitleList().Keys().join(',');
    return lines;
}

// Lists every file and folder below folder, hidden ones included, and sorts them. Two listings
// taken before and after a call then compare equal whatever order the iterator walks in.
QStringList Files(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class ConfigTest : public ::testing::Test {
protected:
    // AppPath keeps its trailing slash because the helpers append names to it directly. AppParams
    // is reset before the user name is set, so nothing from a previous test carries over.
    void SetUp() override {
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("install")));
        AppPath = root.filePath(QStringLiteral("install/"));
        AppParams = TAppParams{};
        AppParams.UserName = UserName;
    }
    // Clears the globals so no later test sees a path into this fixture's folder, which is deleted
    // together with root.
    void TearDown() override {
        AppPath.clear();
        AppParams = TAppParams{};
    }

    // Creates the parent folders first, so names with subfolders such as UserFile() can be
    // written. A failing ASSERT leaves only this helper, not the test.
    void Write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(AppPath + name).absolutePath());
        QFile f(AppPath + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Read(const QString& name) const {
        QFile f(AppPath + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Reads the log as ANSI-encoded text; a missing log gives an empty text.
    QString Log() const { return platform::FromAnsi(Read(QLatin1String(KoxLogFile))); }
    QString UserFile() const { return QStringLiteral("Users/") + UserName + QStringLiteral("/KOXUser.cfg"); }
    // The "ModuleID" texts of the user file's title list, in order.
    QStringList SavedTitles() const {
        QStringList ids;
        const QDomDocument doc = ParseXmlBytes(Read(UserFile()));
        EXPECT_EQ(doc.documentElement().tagName(), QLatin1String(UserRootElement));
        for (const QDomElement& item : ChildElements(ChildElement(doc.documentElement(), QStringLiteral("TitleList"))))
            ids << ChildElement(item, QStringLiteral("ModuleID")).text();
        return ids;
    }
    // GetConfig reads KOX.cfg, and LoadRegistries fills the registries from it and from the user
    // file. The config is returned so a test can edit titles and Save through it.
    std::shared_ptr<IConfig> Load() {
        auto config = GetConfig();
        LoadRegistries(*config);
        return config;
    }

    // Removed with everything it holds when the fixture is destroyed, so every test starts from an
    // empty install folder.
    QTemporaryDir root;
};

}  // namespace

// Wraps each fragment in a ModuleItem, reads it with ReadModuleElement and prints one field.
// Element names match in any case. IsNew is set only by words such as yes, True or t, never by 1.
// Visible is cleared only by no or False; an empty or numeric value leaves it visible.
TEST(ConfigModule, EachFieldsRuleAndDefault) {
    using Field = std::function<QString(const TModuleItem&)>;
    const Field isNew = [](const TModuleItem& m) { return QString::number(m.IsNew()); };
    const Field visible = [](const TModuleItem& m) { return QString::number(m.Visible()); };
    // Prints a null date as "0", so an absent element and one that fails to parse give the same
    // text. Only a plain ISO date or date-time parses; a space instead of T, or a leading blank,
    // does not.
    const Field timeout = [](const TModuleItem& m) {
        return m.NewTimeout().isNull() ? QStringLiteral("0") : m.NewTimeout().toString(Qt::ISODate);
    };
    const Field titleBitmap = [](const TModuleItem& m) { return m.TitleBmpFile(); };
    const Field kind = [](const TModuleItem& m) { return QString::number(m.ModuleType()); };
    const Field login = [](const TModuleItem& m) { return QString::number(m.LoginType()); };
    const Field caption = [](const TModuleItem& m) { return m.DisplayName(); };
    // field refers to one of the lambdas above, which live until the loop ends. TitleBitmapName
    // falls back to BitmapName only when the element is absent. Type takes names in any case,
    // while digits and unknown names give 0. LoginType takes signed integers and gives 0 for other
    // text. DisplayName keeps its blanks.
    const struct {
        const char* xml;
        const Field& field;
        const char* expected;
    } cases[] = {
        {"", isNew, "0"},
        {"<IsNew>yes</IsNew>", isNew, "1"},
        {"<IsNew>True</IsNew>", isNew, "1"},
        {"<IsNew>1</IsNew>", isNew, "0"},
        {"<IsNew>no</IsNew>", isNew, "0"},
        {"<isnew>t</isnew>", isNew, "1"},
        {"", visible, "1"},
        {"<Visible>no</Visible>", visible, "0"},
        {"<Visible>False</Visible>", visible, "0"},
        {"<Visible>1</Visible>", visible, "1"},
        {"<Visible>0</Visible>", visible, "1"},
        {"<Visible/>", visible, "1"},
        {"", timeout, "0"},
        {"<NewTimeout>2026-05-01</NewTimeout>", timeout, "2026-05-01T00:00:00"},
        {"<NewTimeout>2026-05-01T13:45:10</NewTimeout>", timeout, "2026-05-01T13:45:10"},
        {"<NewTimeout>2026-05-01 13:45:10</NewTimeout>", timeout, "0"},
        {"<NewTimeout>2026-13-01</NewTimeout>", timeout, "0"},
        {"<NewTimeout>soon</NewTimeout>", timeout, "0"},
        {"<NewTimeout> 2026-05-01</NewTimeout>", timeout, "0"},
        {"<BitmapName>MODULE_A</BitmapName>", titleBitmap, "MODULE_A"},
        {"<BitmapName>MODULE_A</BitmapName><TitleBitmapName>MODULE_T</TitleBitmapName>", titleBitmap, "MODULE_T"},
        {"<BitmapName>MODULE_A</BitmapName><TitleBitmapName/>", titleBitmap, ""},
        {"", kind, "0"},
        {"<Type>Plugin</Type>", kind, "2"},
        {"<Type>MAINAPP</Type>", kind, "4"},
        {"<Type>1</Type>", kind, "0"},
        {"<Type>Link</Type>", kind, "0"},
        {"<type>browser</type>", kind, "3"},
        {"", login, "0"},
        {"<LoginType>2</LoginType>", login, "2"},
        {"<LoginType>x</LoginType>", login, "0"},
        {"<LoginType>-1</LoginType>", login, "-1"},
        {"<DisplayName> 库存 上传 </DisplayName>", caption, " 库存 上传 "},
        {"<DISPLAYNAME>库存</DISPLAYNAME>", caption, "库存"},
    };
    for (const auto& c : cases) {
        const QDomDocument doc = ParseXmlText(QStringLiteral("<ModuleItem>%1</ModuleItem>").arg(QString::fromUtf8(c.xml)));
        const auto item = ReadModuleElement(doc.documentElement());
        EXPECT_EQ(c.field(*item), QString::fromUtf8(c.expected)) << c.xml;
    }
}

// Loads the same fixture in four byte forms and expects identical registries each time: plain
// UTF-8, UTF-8 with a byte order mark, and GBK bytes declared once as gb2312 and once as GBK.
TEST_F(ConfigTest, Utf8AndGbkFilesGiveTheSameRegistries) {
    const QString text = FixtureText();
    QString gb2312 = text;
    // Only the declaration changes; the text itself is encoded as GBK below, so the parser must
    // decode by the declared name.
    gb2312.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"gb2312\""));
    QString gbk = text;
    gbk.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"GBK\""));
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8()},
        {"GBK declared gb2312", QStringEncoder("GBK").encode(gb2312)},
        {"GBK declared GBK", QStringEncoder("GBK").encode(gbk)},
    };
    QStringList expected;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Write(QStringLiteral("KOX.cfg"), f.bytes);
        const auto config = Load();
        // The first load sets the reference, and every later load must match it.
        if (expected.isEmpty())
            expected = Registries();
        EXPECT_EQ(Registries(), expected);
        EXPECT_EQ(config->GetApplicationTitle(), QStringLiteral("Pimbo商务平台 2011"));
    }
    // What the registries hold, once.
    ASSERT_EQ(ModuleManager().Count(), 4);
    // Checked once after the loop, since all loads were already shown equal; these values describe
    // the last load.
    EXPECT_EQ(ModuleManager().Items(1)->ModuleID(), Id(9));  // "moduleid" in lower case
    EXPECT_EQ(ModuleManager().Items(1)->DisplayName(), QStringLiteral("库存上传"));
    EXPECT_EQ(ModuleManager().Items(2)->ModuleType(), mtBrowser);  // read whatever the element's name
    EXPECT_EQ(GroupManager().Keys(), QStringList({"G-BUY", "G-STOCK"}));  // a used name is skipped
    EXPECT_EQ(*GroupManager().ValueOf(QStringLiteral("G-STOCK")), QStringLiteral("库存管理"));
    ASSERT_EQ(MainManager().Count(), 2);
    EXPECT_EQ(MainManager().Items(0)->Modules(), QStringList({Id(9), Id(10)}));
    EXPECT_EQ(TitleList().Count(), 0);  // the first rights document fills it
    EXPECT_FALSE(Log().contains(QStringLiteral("ERROR"))) << Log().toStdString();
}

// GetConfig alone reads the application texts, and an element missing from KOX.cfg gives an empty
// text. The second GetConfig rereads the file just written, so the old title does not carry over.
TEST_F(ConfigTest, AppConfigTexts) {
    Write(QStringLiteral("KOX.cfg"), FixtureText().toUtf8());
    auto config = GetConfig();
    EXPECT_EQ(config->GetMainInfoURL(), QStringLiteral("http://127.0.0.1/home.aspx"));
    EXPECT_EQ(config->GetKeepAliveURL(), QString());
    Write(QStringLiteral("KOX.cfg"), "<Config><ModuleList/></Config>");
    config = GetConfig();
    EXPECT_EQ(config->GetApplicationTitle(), QString());
}

// With no user file, Load writes one from the default titles, with a UTF-8 declaration, leaving
// out modules that KOX.cfg does not configure. A second Load reads the file without rewriting a
// byte.
TEST_F(ConfigTest, FirstStartCreatesTheUserFileWithKnownModulesOnly) {
    Write(QStringLiteral("KOX.cfg"), FixtureText().toUtf8());
    ASSERT_FALSE(QFile::exists(AppPath + UserFile()));
    Load();
    EXPECT_EQ(SavedTitles(), QStringList({Id(9), Id(1)}));  // product 31 is not configured
    EXPECT_TRUE(Read(UserFile()).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // The next start reads it and leaves it as it is.
    const QByteArray before = Read(UserFile());
    Load();
    EXPECT_EQ(Read(UserFile()), before);
}

// Titles keep the order they were added in. The number passed to AddTitle is stored as the value
// and is not used as a place: Id(10) added with 0 after Id(1) still comes after it, giving 1, 10,
// 9. Adding an id already present, or one KOX.cfg does not configure, changes nothing.
TEST_F(ConfigTest, EditingAndSavingKeepsTheOrder) {
    Write(QStringLiteral("KOX.cfg"), FixtureText().toUtf8());
    const QByteArray koxCfg = Read(QStringLiteral("KOX.cfg"));
    const auto config = Load();

    config->ClearTitles();
    config->AddTitle(Id(10), 0);
    config->AddTitle(Id(1), 1);
    config->AddTitle(Id(10), 7);  // already there: neither list nor document changes
    config->AddTitle(Id(31), 2);  // not configured
    config->Save();
    EXPECT_EQ(TitleList().Keys(), QStringList({Id(10), Id(1)}));
    EXPECT_EQ(*TitleList().ValueOf(Id(10)), 0);
    EXPECT_EQ(SavedTitles(), QStringList({Id(10), Id(1)}));

    config->DeleteTitle(Id(10));
    config->AddTitle(Id(10), 0);
    config->AddTitle(Id(9), 2);
    config->Save();
    EXPECT_EQ(TitleList().Keys(), QStringList({Id(1), Id(10), Id(9)}));
    EXPECT_EQ(SavedTitles(), QStringList({Id(1), Id(10), Id(9)}));

    // Cancel of an edit brings back what was saved.
    config->DeleteTitle(Id(1));
    config->AddTitle(Id(7), 3);
    // ReseTitles puts back the list from the last Save, dropping the delete of Id(1) and the add
    // of Id(7).
    config->ReseTitles();
    EXPECT_EQ(TitleList().Keys(), QStringList({Id(1), Id(10), Id(9)}));

    // The add operations never reach "KOX.cfg" on disk.
    config->AddGroup(QStringLiteral("新组"), QString());
    // AddMainModule drops a module that KOX.cfg does not configure, as AddTitle does.
    config->AddMainModule(QStringLiteral("G-NEW"), Id(7));
    config->AddMainModule(QStringLiteral("G-NEW"), Id(31));  // not configured
    EXPECT_TRUE(MainManager().Find(QStringLiteral("G-NEW"), Id(7)));
    EXPECT_FALSE(MainManager().Find(QStringLiteral("G-NEW"), Id(31)));
    EXPECT_EQ(Read(QStringLiteral("KOX.cfg")), koxCfg);
}

// Covers names that are not a single plain path part: with a separator, a dot entry or empty.
// Modules still load and titles can be edited in memory, but Save writes no file. Only the log
// changes, with exactly one line naming the problem.
TEST_F(ConfigTest, UserNamesThatAreNoPlainComponentWriteNothing) {
    Write(QStringLiteral("KOX.cfg"), FixtureText().toUtf8());
    for (const QString& name : {QStringLiteral("../../evil"), QStringLiteral("a/b"), QStringLiteral(".."),
                               QStringLiteral("."), QString(), QStringLiteral("x\\y")}) {
        SCOPED_TRACE(name.toStdString());
        // Removing the log first makes the line count below belong to this name alone.
        QFile::remove(AppPath + QLatin1String(KoxLogFile));
        const QStringList before = Files(root.path());
        AppParams.UserName = name;
        const auto config = Load();
        EXPECT_EQ(ModuleManager().Count(), 4);
        config->ClearTitles();
        config->AddTitle(Id(1), 0);
        config->Save();
        config->ReseTitles();
        EXPECT_EQ(TitleList().Keys(), QStringList({Id(1)}));
        const QString log = Log();
        // Log lines end in CR LF, so one pair means one line, even though Load, Save and
        // ReseTitles all ran.
        EXPECT_EQ(log.count(QStringLiteral("\r\n")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("TXmlConfig.Create: the user name is not one plain path component")));
        QStringList after = Files(root.path());
        // The log was removed before the first listing, so it is taken out of the second one as
        // well.
        after.removeAll(AppPath + QLatin1String(KoxLogFile));
        EXPECT_EQ(after, before);
    }
}

// GetConfig throws EXmlError for a missing file, an unclosed element, a document type declaring an
// entity, and nesting that is too deep. None of these calls creates the Users folder.
TEST_F(ConfigTest, MissingOrMalformedKoxCfgRaisesToTheCaller) {
    try {
        GetConfig();
        FAIL() << "a missing KOX.cfg was accepted";
    } catch (const EXmlError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open file"), std::string::npos) << e.what();
    }
    Write(QStringLiteral("KOX.cfg"), "<Config><ModuleList><ModuleItem></ModuleList></Config>");
    EXPECT_THROW(GetConfig(), EXmlError);
    Write(QStringLiteral("KOX.cfg"), "<!DOCTYPE Config [<!ENTITY x \"y\">]><Config>&x;</Config>");
    EXPECT_THROW(GetConfig(), EXmlError);
    // Nesting this deep would overflow the stack of every walk over the tree.
    Write(QStringLiteral("KOX.cfg"), "<Config>" + QByteArray("<M>").repeated(100000) +
                                         QByteArray("</M>").repeated(100000) + "</Config>");
    try {
        GetConfig();
        FAIL() << "a deeply nested KOX.cfg was accepted";
    } catch (const EXmlError& e) {
        // The message names the file and the nesting.
        EXPECT_NE(std::string(e.what()).find("KOX.cfg: elements nest deeper"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(AppPath + QStringLiteral("Users")));
}

// A default title without ModuleIndex is logged under TXmlConfig.GetModules. The modules and
// groups still load, but no user file is written.
TEST_F(ConfigTest, ErrorsWhileReadingModulesAreLoggedAndTheRestStays) {
    // A default title without "ModuleIndex": the new user file is not saved.
    QString text = FixtureText();
    text.replace(QStringLiteral("<ModuleIndex>2</ModuleIndex>"), QString());
    Write(QStringLiteral("KOX.cfg"), text.toUtf8());
    Load();
    EXPECT_EQ(ModuleManager().Count(), 4);
    EXPECT_EQ(GroupManager().Count(), 2);  // the later steps still ran
    EXPECT_FALSE(QFile::exists(AppPath + UserFile()));
    EXPECT_TRUE(Log().contains(QStringLiteral(" TXmlConfig.GetModules ERROR: TitleItem without ModuleID or ModuleIndex")))
        << Log().toStdString();

    // A user file that cannot be read is logged alike and left alone.
    Write(QStringLiteral("KOX.cfg"), FixtureText().toUtf8());
    // A user file that does not parse: loading goes on and logs it, and the later Save keeps its
    // bytes as they were.
    Write(UserFile(), "<TitleRoot><TitleList>");
    const auto config = Load();
    EXPECT_EQ(ModuleManager().Count(), 4);
    // Counted over the whole log, which this test never removes between its two parts.
    EXPECT_EQ(Log().count(QLatin1String(GetModulesErrorPrefix)), 2) << Log().toStdString();
    config->AddTitle(Id(1), 0);
    config->Save();
    EXPECT_EQ(Read(UserFile()), QByteArray("<TitleRoot><TitleList>"));
}

// GetConfig does not read groups; GetGroups does, filling GroupManager in document order. A second
// item with a known id and another name throws EDuplicateKey after the first is stored. The same
// id with the same name is accepted once. A second id with a name already in use is skipped.
TEST_F(ConfigTest, GroupsWithTheSameIdentifierOrName) {
    const struct {
        const char* name;
        const char* groups;
        bool raises;
        QStringList ids;
    } cases[] = {
        {"same identifier, other name",
         "<GroupItem><GroupID>G1</GroupID><GroupDisplayName>采购</GroupDisplayName></GroupItem>"
         "<GroupItem><GroupID>G1</GroupID><GroupDisplayName>销售</GroupDisplayName></GroupItem>",
         true, {"G1"}},
        {"same identifier, same name",
         "<GroupItem><GroupID>G1</GroupID><GroupDisplayName>采购</GroupDisplayName></GroupItem>"
         "<GroupItem><GroupID>G1</GroupID><GroupDisplayName>采购</GroupDisplayName></GroupItem>",
         false, {"G1"}},
        {"other identifier, same name",
         "<GroupItem><GroupID>G2</GroupID><GroupDisplayName>采购</GroupDisplayName></GroupItem>"
         "<GroupItem><GroupID>G1</GroupID><GroupDisplayName>采购</GroupDisplayName></GroupItem>",
         false, {"G2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(QStringLiteral("KOX.cfg"),
              QByteArray("<Config><ModuleList/><GroupList>") + c.groups + "</GroupList></Config>");
        const auto config = GetConfig();
        if (c.raises) {
            EXPECT_THROW(config->GetGroups(), EDuplicateKey);
        } else {
            EXPECT_NO_THROW(config->GetGroups());
        }
        EXPECT_EQ(GroupManager().Keys(), c.ids);
    }
    // A group without GroupDisplayName throws EConfigError.
    Write(QStringLiteral("KOX.cfg"), "<Config><GroupList><GroupItem><GroupID>G1</GroupID></GroupItem></GroupList></Config>");
    EXPECT_THROW(GetConfig()->GetGroups(), EConfigError);
}

// GetBuyerTitles and GetSellerTitles fill their lists in document order; a buyer item without
// ModuleIndex gets 0.
TEST_F(ConfigTest, TitlePresets) {
    Write(QStringLiteral("KOX.cfg"), FixtureText().toUtf8());
    const auto config = Load();
    config->GetBuyerTitles();
    config->GetSellerTitles();
    EXPECT_EQ(BuyerTitleList().Keys(), QStringList({Id(7), Id(1)}));
    EXPECT_EQ(*BuyerTitleList().ValueOf(Id(1)), 0);  // no "ModuleIndex"
    EXPECT_EQ(SellerTitleList().Keys(), QStringList({Id(9)}));

    QString twice = FixtureText();
    // Swaps one title item's module id for another one already in the list, so GetBuyerTitles
    // meets an id twice.
    twice.replace(QStringLiteral("<ModuleID>{A2C33E27-BF60-4825-BC3D-000000000001}</ModuleID></TitleItem>"),
                  QStringLiteral("<ModuleID>{A2C33E27-BF60-4825-BC3D-000000000007}</ModuleID></TitleItem>"));
    Write(QStringLiteral("KOX.cfg"), twice.toUtf8());
    // An id listed twice makes GetBuyerTitles throw EDuplicateKey, and a seller item without
    // ModuleID makes GetSellerTitles throw EConfigError.
    EXPECT_THROW(GetConfig()->GetBuyerTitles(), EDuplicateKey);

    Write(QStringLiteral("KOX.cfg"), "<Config><SellerTitleList><TitleItem><ModuleIndex>1</ModuleIndex>"
                                     "</TitleItem></SellerTitleList></Config>");
    EXPECT_THROW(GetConfig()->GetSellerTitles(), EConfigError);
}
