// The rights loop's decisions: which title bar a rights document builds,
// what is stored as the rights, and the command that reports the title bar.
#include "TestApp.h"
#include "shell/app/uAppParams.h"
#include "shell/config/uConfigXml.h"
#include "shell/modules/uModuleManager.h"
#include "shell/modules/uTitleRights.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace shell;

namespace {

QString Id(int product) { return FormatModuleId(product); }

QStringList Ids(std::initializer_list<int> products) {
    QStringList ids;
    for (int p : products)
        ids << Id(p);
    return ids;
}

QString Entry(int p, int s) { return QStringLiteral("<I><P>%1</P><S>%2</S></I>").arg(p).arg(s); }

TEST(SaveTitleProducts, SendsEveryProductNumberWhole) {
    struct Case {
        QStringList titles;
        const char* command;
    } cases[] = {
        {Ids({3, 12, 5}), "CALL_SAVE_KOX_PRODCUTS:3,12,5"},
        {Ids({1, 10}), "CALL_SAVE_KOX_PRODCUTS:1,10"},
        {{}, "CALL_SAVE_KOX_PRODCUTS:"},
        // Three and more digits go whole, not as their last two.
        {Ids({123, 7, 4096}), "CALL_SAVE_KOX_PRODCUTS:123,7,4096"},
        // A GUID is the same GUID in either case.
        {{QStringLiteral("{a2c33e27-bf60-4825-bc3d-000000000012}"), QStringLiteral("{A2c33E27-Bf60-4825-bC3D-000000000005}")},
         "CALL_SAVE_KOX_PRODCUTS:12,5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveTitleProductsCommand(c.titles), QLatin1String(c.command)) << c.command;
}

TEST(SaveTitleProducts, ATitleThatIsNoProductModuleStopsTheCommand) {
    const char* notProducts[] = {
        "{6F1C2A10-5D3E-4B7E-9C11-0000000000A1}",   // another GUID
        "{A2C33E27-BF60-4825-BC3D-00000000000012}",  // not the format's own spelling of 12
        "{A2C33E27-BF60-4825-BC3D-0000000000}",
        "{A2C33E27-BF60-4825-BC3D-0000000000-1}",
        "",
    };
    for (const char* id : notProducts) {
        EXPECT_THROW(ProductOfModuleId(QLatin1String(id)), std::invalid_argument) << id;
        EXPECT_THROW(SaveTitleProductsCommand({Id(3), QLatin1String(id)}), std::invalid_argument) << id;
    }
    EXPECT_EQ(ProductOfModuleId(Id(0)), 0);
    EXPECT_EQ(ProductOfModuleId(Id(99999)), 99999);
}

// The sample installation's modules; the user's titles in a file of its own.
class TitleRights : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureCoreApp();
        const QString cfg = dir.filePath(QStringLiteral("KOX.cfg"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KOX_SOURCE_DIR "/resources/install/KOX.cfg"), cfg));
        userFile = dir.filePath(QStringLiteral("KOXUser.cfg"));
        config = std::make_unique<TXmlConfig>(cfg, userFile);
        LoadRegistries(*config);
        AppParams = TAppParams();
        bar.ClearButtons = [this] { buttons.clear(); };
        bar.AddButton = [this](const QString& id) { buttons << id; };
        bar.SetRights = [this](const QString& r) { barRights = r; };
    }
    void TearDown() override { AppParams = TAppParams(); }

    QStringList Titles() const { return TitleList().Keys(); }
    QByteArray UserFile() const {
        QFile f(userFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString userFile;
    std::unique_ptr<TXmlConfig> config;
    TTitleBarCalls bar;
    QStringList buttons;
    QString barRights = QStringLiteral("unset");
};

TEST_F(TitleRights, TheDocumentChoosesTheTitleBarAndTheRights) {
    const QString products = QStringLiteral("<Products>") + Entry(3, 1) + Entry(7, 0) + Entry(12, 1) +
                             QStringLiteral("</Products>");
    const QString heads = QStringLiteral("<Heads>") + Entry(12, 0) + Entry(2, 0) + Entry(77, 1) + Entry(3, 0) +
                          QStringLiteral("</Heads>");
    struct Case {
        const char* name;
        QString fragment;
        QStringList titles;
        bool hasRights;
    } cases[] = {
        {"products alone", products, Ids({3, 12}), true},
        // The same document as the hand-over file gives it: lines ending in CR LF.
        {"products with line breaks", QStringLiteral("<Products>\r\n") + Entry(3, 1) + QStringLiteral("\r\n") +
                                          Entry(7, 0) + QStringLiteral("\r\n") + Entry(12, 1) +
                                          QStringLiteral("\r\n</Products>\r\n"),
         Ids({3, 12}), true},
        // "Heads" in its order, "S" not read, unknown products left out.
        {"products and heads", products + heads, Ids({12, 2, 3}), true},
        {"heads alone", heads, {}, false},
        {"empty", QString(), {}, false},
        {"duplicate product", QStringLiteral("<Products>") + Entry(5, 1) + Entry(5, 1) + QStringLiteral("</Products>"),
         Ids({5}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyRightsDocument(c.fragment, *config, bar);
        EXPECT_EQ(Titles(), c.titles);
        EXPECT_EQ(buttons, c.titles);
        EXPECT_EQ(AppParams.Rights.isEmpty(), !c.hasRights);
        EXPECT_EQ(barRights, AppParams.Rights);
        // The user's title configuration was saved with them.
        for (const QString& id : c.titles)
            EXPECT_TRUE(UserFile().contains(id.toUtf8()));
    }
    // The stored rights are the "Products" element: product 7 is held, not shown.
    ApplyRightsDocument(products, *config, bar);
    EXPECT_TRUE(ModuleManager().GetModule(Id(7))->CheckRight(AppParams.Rights));
    EXPECT_FALSE(ModuleManager().GetModule(Id(2))->CheckRight(AppParams.Rights));
}

TEST_F(TitleRights, AnUnreadableDocumentKeepsTheTitleBarButClearsTheRights) {
    ApplyRightsDocument(QStringLiteral("<Products>") + Entry(3, 1) + QStringLiteral("</Products>"), *config, bar);
    const QByteArray saved = UserFile();
    ASSERT_EQ(Titles(), Ids({3}));

    ApplyRightsDocument(QStringLiteral("<Products><I><P>5</P>"), *config, bar);
    EXPECT_EQ(Titles(), Ids({3}));
    EXPECT_EQ(buttons, Ids({3}));
    EXPECT_EQ(UserFile(), saved);
    EXPECT_TRUE(AppParams.Rights.isEmpty());
    EXPECT_TRUE(barRights.isEmpty());
    EXPECT_FALSE(ApplyRightsDocument(QStringLiteral("<<bad"), *config, bar).Parsed);
}

}  // namespace
