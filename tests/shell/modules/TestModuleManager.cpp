/*
 * Tests the module model's rules: how kind words are read, how module ids are built from product
 * numbers, what a new item holds, how CheckRight tests an item against a rights document, and how
 * TModuleManager, TTitleList, TGroupManager and TMainManager look up and delete entries. The
 * rights tests share one helper that makes an item of a given kind with the id of a product
 * number, so an item is granted when the document lists that number under P. For unreadable
 * documents the test checks the captured debug channel, which must hold one CheckRight: line per
 * document, not one per module. CanShowNeedsVisibleAndTheCurrentRights writes the global
 * AppParams.Rights and then clears it.
 */
#include "shell/modules/uModuleManager.h"

#include "shell/app/uAppParams.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include "LogCapture.h"

using namespace shell;

namespace {

// The debug channel of the rights test.
using DebugCapture = testsupport::LogCapture;

// Only the kind and the id are set; every other field keeps the defaults that
// NewItemIsEmptyAndHidden checks.
std::unique_ptr<TModuleItem> Item(TModuleType kind, int product) {
    auto item = std::make_unique<TModuleItem>();
    item->SetModuleType(kind);
    item->SetModuleID(FormatModuleId(product));
    return item;
}

}  // namespace

// A word matches only when it is exact apart from ASCII case. A leading or trailing blank, an
// inner space, an empty string or a digit all give mtUnkown.
TEST(ModuleModel, KindWordsIgnoreAsciiCaseButNotBlanks) {
    const struct {
        const char* word;
        TModuleType kind;
    } cases[] = {
        {"HTML", mtHTML},      {"html", mtHTML},         {"Html", mtHTML},       {"HTML ", mtUnkown},
        {"", mtUnkown},        {"1", mtUnkown},          {"plugin", mtPlugin},   {"BROWSER", mtBrowser},
        {"mainapp", mtMainApp}, {"Main App", mtUnkown},  {" Browser", mtUnkown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToModuleType(QString::fromUtf8(c.word)), c.kind) << c.word;
}

// The id ends in ten fixed zeros followed by the number, zero-padded to at least two digits: 8
// gives 08 and 12 gives 12. 123 runs to three digits and makes a 39-character id, and -1 becomes
// -01 after the zeros.
TEST(ModuleModel, ModuleIdsOfProductNumbers) {
    const struct {
        int product;
        const char* id;
    } cases[] = {
        {0, "{A2C33E27-BF60-4825-BC3D-000000000000}"},
        {8, "{A2C33E27-BF60-4825-BC3D-000000000008}"},
        {12, "{A2C33E27-BF60-4825-BC3D-000000000012}"},
        {123, "{A2C33E27-BF60-4825-BC3D-0000000000123}"},  // longer than 38 characters
        {-1, "{A2C33E27-BF60-4825-BC3D-0000000000-01}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatModuleId(c.product), QLatin1String(c.id)) << c.product;
}

// A default item is hidden, so CanShow stays false until SetVisible(true), even when the rights
// grant it.
TEST(ModuleModel, NewItemIsEmptyAndHidden) {
    const TModuleItem item;
    EXPECT_EQ(item.ModuleType(), mtUnkown);
    EXPECT_TRUE(item.ModuleID().isEmpty());
    EXPECT_FALSE(item.Visible());
    EXPECT_FALSE(item.IsNew());
    EXPECT_FALSE(item.IsFromButton());
    EXPECT_EQ(item.LoginType(), 0);
    EXPECT_TRUE(item.NewTimeout().isNull());
    EXPECT_LT(item.NewTimeout(), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));  // 0 is before every date
}

// Every kind is tested the same way: its product must be listed under "P".
TEST(ModuleModel, RightsTestOfEveryKind) {
    // In each document only element text inside an exact-case P counts. Attributes, a lower-case p
    // and a non-number grant nothing, leading blanks are tolerated, and S is not consulted, so S 0
    // still grants product 8.
    const struct {
        const char* name;
        QString rights;
        bool eight;  // grants the module of product 8
        bool nine;
    } documents[] = {
        {"lists 8 with S 0", QStringLiteral("<Products><Product><P>8</P><S>0</S></Product></Products>"), true, false},
        {"lists only 9", QStringLiteral("<Products><Product><P>9</P><S>1</S></Product></Products>"), false, true},
        {"indented, with comments and text",
         QStringLiteral("<Products>\r\n  <!-- first -->\r\n  <Product>\r\n    <P>8</P>\r\n  </Product>\r\n"
                        "  text\r\n</Products>\r\n"),
         true, false},
        {"P and S as attributes", QStringLiteral("<Products><Product P=\"8\" S=\"1\"/></Products>"), false, false},
        {"P not a number", QStringLiteral("<Products><Product><P>eight</P></Product></Products>"), false, false},
        {"P with leading blanks", QStringLiteral("<Products><Product><P>  9</P></Product></Products>"), false, true},
        {"lower-case p", QStringLiteral("<Products><Product><p>8</p></Product></Products>"), false, false},
        {"empty", QString(), false, false},
    };
    // The same expectations hold for every kind, mtUnkown included, so the outcome of CheckRight
    // does not depend on the kind.
    for (TModuleType kind : {mtUnkown, mtHTML, mtPlugin, mtBrowser, mtMainApp}) {
        const auto eight = Item(kind, 8);
        const auto nine = Item(kind, 9);
        for (const auto& d : documents) {
            EXPECT_EQ(eight->CheckRight(d.rights), d.eight) << kind << ": " << d.name;
            EXPECT_EQ(nine->CheckRight(d.rights), d.nine) << kind << ": " << d.name;
        }
    }
}

// A Product with no P grants the item of product 0, while a comment standing where a Product would
// be grants nothing.
TEST(ModuleModel, EntryWithoutNumberGrantsProductZeroButCommentsDoNot) {
    const auto zero = Item(mtHTML, 0);
    EXPECT_TRUE(zero->CheckRight(QStringLiteral("<Products><Product><S>1</S></Product></Products>")));
    EXPECT_FALSE(zero->CheckRight(QStringLiteral("<Products><!-- none --> </Products>")));
}

// The three unreadable inputs are an unclosed Product, plain text and a DTD that defines an
// entity. Each one makes CheckRight return false and writes exactly one line starting with
// CheckRight:. A TTempModuleItem grants every one of them, and an empty document too.
TEST(ModuleModel, UnreadableRightsGrantNothingAndGoToTheDebugChannel) {
    const auto eight = Item(mtHTML, 8);
    const TTempModuleItem temp;
    for (const QString& bad : {QStringLiteral("<Products><Product><P>8</P></Products>"), QStringLiteral("P=8"),
                              QStringLiteral("<!DOCTYPE Products [<!ENTITY e \"8\">]><Products><Product><P>&e;</P>"
                                             "</Product></Products>")}) {
        DebugCapture capture;
        EXPECT_FALSE(eight->CheckRight(bad)) << bad.toStdString();
        const QStringList lines = capture.Taken();
        ASSERT_EQ(lines.size(), 1) << bad.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("CheckRight:"))) << lines[0].toStdString();
        EXPECT_TRUE(temp.CheckRight(bad));
    }
    EXPECT_TRUE(temp.CheckRight(QString()));
}

// Forty items checked against the same bad document produce one log line, so the result of reading
// a document is reused across items. The 8, 9, 8, 12 sequence shows the document is read again
// whenever the text changes, including from 8 to 9, where the length stays the same.
TEST(ModuleModel, OneRightsDocumentIsReadOnceForAllModules) {
    std::vector<std::unique_ptr<TModuleItem>> items;
    for (int product = 1; product <= 40; ++product)
        items.push_back(Item(mtHTML, product));
    const QString bad = QStringLiteral("<Products><Product><P>8</P></Products>");
    {
        DebugCapture capture;
        for (const auto& item : items)
            EXPECT_FALSE(item->CheckRight(bad));
        EXPECT_EQ(capture.Taken().size(), 1);
    }
    // A new document is read anew, also one of the same length as the last.
    const auto Rights = [](int product) {
        return QStringLiteral("<Products><Product><P>%1</P></Product></Products>").arg(product);
    };
    for (int granted : {8, 9, 8, 12}) {
        const QString rights = Rights(granted);
        for (const auto& item : items)
            EXPECT_EQ(item->CheckRight(rights), item->ModuleID() == FormatModuleId(granted))
                << granted << " " << item->ModuleID().toStdString();
    }
}

// CanShow needs the item to be visible and reads AppParams.Rights at the time of the call, so the
// same item goes back to false once the global rights are cleared.
TEST(ModuleModel, CanShowNeedsVisibleAndTheCurrentRights) {
    auto eight = Item(mtHTML, 8);
    AppParams.Rights = QStringLiteral("<Products><Product><P>8</P></Product></Products>");
    EXPECT_FALSE(eight->CanShow());
    eight->SetVisible(true);
    EXPECT_TRUE(eight->CanShow());
    AppParams.Rights.clear();
    EXPECT_FALSE(eight->CanShow());
}

// Lookup by id is case-sensitive. The group overload returns only the visible members, in the
// order they were added (10 is hidden and left out). Deleting an id that is not present leaves the
// count at 3.
TEST(ModuleModel, RegistryLooksUpExactTextInOrder) {
    TModuleManager modules;
    const struct {
        int product;
        const char* group;
        bool visible;
    } items[] = {{8, "G1", true}, {9, "G2", true}, {10, "G1", false}, {11, "G1", true}};
    for (const auto& i : items) {
        auto item = Item(mtHTML, i.product);
        item->SetGroupID(QLatin1String(i.group));
        item->SetVisible(i.visible);
        modules.Add(std::move(item));
    }
    ASSERT_NE(modules.GetModule(FormatModuleId(8)), nullptr);
    EXPECT_EQ(modules.GetModule(FormatModuleId(8).toLower()), nullptr);

    // The selection is filled with one item first, to show that the call replaces the list's
    // contents instead of adding to them; for g1 it ends up empty, and a null list is passed
    // without effect on the result.
    TModuleItems selection = {modules.Items(1)};
    modules.GetModule(QStringLiteral("G1"), &selection);
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_EQ(selection[0]->ModuleID(), FormatModuleId(8));
    EXPECT_EQ(selection[1]->ModuleID(), FormatModuleId(11));
    modules.GetModule(QStringLiteral("g1"), &selection);
    EXPECT_TRUE(selection.empty());
    modules.GetModule(QStringLiteral("G1"), nullptr);

    modules.DeleteModule(FormatModuleId(9));
    EXPECT_EQ(modules.Count(), 3);
    EXPECT_EQ(modules.GetModule(FormatModuleId(9)), nullptr);
    modules.DeleteModule(FormatModuleId(9));
    EXPECT_EQ(modules.Count(), 3);
}

// A key added again after deletion goes to the end, not back to its old place. Keys are
// case-sensitive, and adding an existing key throws EDuplicateKey and keeps the first value.
TEST(ModuleModel, TitleListKeepsInsertionOrderAndClosesGaps) {
    TTitleList titles;
    titles.Add(QStringLiteral("A"), 5);
    titles.Add(QStringLiteral("B"), 1);
    titles.Add(QStringLiteral("C"), 0);
    titles.DeleteModule(QStringLiteral("B"));
    EXPECT_EQ(titles.Keys(), QStringList({"A", "C"}));
    titles.Add(QStringLiteral("B"), 1);
    EXPECT_EQ(titles.Keys(), QStringList({"A", "C", "B"}));
    EXPECT_TRUE(titles.Find(QStringLiteral("C")));
    EXPECT_FALSE(titles.Find(QStringLiteral("c")));
    EXPECT_THROW(titles.Add(QStringLiteral("A"), 9), EDuplicateKey);
    EXPECT_EQ(*titles.ValueOf(QStringLiteral("A")), 5);
}

// Two groups may share a display name; FindByName gives the id of the one added first, and returns
// false for a name no group has.
TEST(ModuleModel, GroupFoundByNameIsTheFirstAdded) {
    TGroupManager groups;
    groups.Add(QStringLiteral("G2"), QStringLiteral("采购"));
    groups.Add(QStringLiteral("G1"), QStringLiteral("采购"));
    QString id;
    ASSERT_TRUE(groups.FindByName(QStringLiteral("采购"), id));
    EXPECT_EQ(id, "G2");
    EXPECT_FALSE(groups.FindByName(QStringLiteral("销售"), id));
}

// Because g1 forms an entry of its own, Count is 2. Module names inside a group match without
// regard to case in both Find and DeleteModule. Deleting from a group that does not exist changes
// nothing.
TEST(ModuleModel, HomeGroupsCollectModulesAndIgnoreTheirCase) {
    TMainManager home;
    home.AddModule(QStringLiteral("G1"), QStringLiteral("M1"));
    home.AddModule(QStringLiteral("G1"), QStringLiteral("M2"));
    home.AddModule(QStringLiteral("g1"), QStringLiteral("M3"));  // group identifiers are exact
    ASSERT_EQ(home.Count(), 2);
    EXPECT_EQ(home.Items(0)->Modules(), QStringList({"M1", "M2"}));
    EXPECT_TRUE(home.Find(QStringLiteral("G1"), QStringLiteral("m2")));
    EXPECT_FALSE(home.Find(QStringLiteral("G2"), QStringLiteral("M1")));
    home.DeleteModule(QStringLiteral("G1"), QStringLiteral("m1"));
    EXPECT_EQ(home.Items(0)->Modules(), QStringList({"M2"}));
    home.DeleteModule(QStringLiteral("G9"), QStringLiteral("M2"));
    EXPECT_EQ(home.Items(0)->Modules(), QStringList({"M2"}));
}
