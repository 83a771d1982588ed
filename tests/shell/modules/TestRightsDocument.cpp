/*
 * Tests ReadRightsDocument, which turns a rights fragment into the module ids for the title bar
 * and a rights string that CheckRight accepts. It sets Parsed and Error when the fragment cannot
 * be read. Entry and Head build the elements, Modules registers one item for each product, and Ids
 * gives the expected title order.
 */
#include "shell/modules/uRightsDocument.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {

QString Entry(int p, int s) { return QStringLiteral("<E><P>%1</P><S>%2</S></E>").arg(p).arg(s); }
QString Head(int p) { return QStringLiteral("<H><P>%1</P></H>").arg(p); }

TModuleManager Modules(std::initializer_list<int> products) {
    TModuleManager modules;
    for (int p : products) {
        auto item = std::make_unique<TModuleItem>();
        item->SetModuleID(FormatModuleId(p));
        modules.Add(std::move(item));
    }
    return modules;
}

QStringList Ids(std::initializer_list<int> products) {
    QStringList ids;
    for (int p : products)
        ids << FormatModuleId(p);
    return ids;
}

}  // namespace

// Titles come from the Products entries with S 1, in document order, or from Heads, in its order,
// when Heads is present. Duplicates, a product with no module (99), 0, a non-number and an
// attribute-only entry are dropped. The rights grant every product listed in Products, whatever
// its S.
TEST(RightsDocument, TitleBarFromProductsOrHeads) {
    const TModuleManager modules = Modules({3, 7, 12});
    const struct {
        const char* name;
        QString fragment;
        QStringList titles;
        QList<int> granted;  // products whose modules pass the rights test
    } cases[] = {
        {"Products alone: S 1 in order",
         "<Products>" + Entry(3, 1) + Entry(7, 0) + Entry(12, 1) + "</Products>", Ids({3, 12}), {3, 7, 12}},
        {"with Heads: Heads in its order, S not read",
         "<Products>" + Entry(3, 1) + Entry(7, 0) + "</Products><Heads>" + Head(12) + Head(7) + "</Heads>",
         Ids({12, 7}), {3, 7}},
        {"Heads alone counts as one top-level node",
         "<Heads>" + Head(3) + "</Heads>", {}, {}},
        {"empty", QString(), {}, {}},
        {"twice, unknown, zero and not a number",
         "<Products>" + Entry(3, 1) + Entry(99, 1) + Entry(0, 1) + Entry(3, 1) +
             "<E><P>x</P><S>1</S></E><E P=\"7\" S=\"1\"/></Products>",
         Ids({3}), {3}},
        {"as the hand-over file gives it: indented, CR LF, a comment",
         "<Products>\r\n  <!-- rights -->\r\n  " + Entry(12, 1) + "\r\n</Products>\r\n", Ids({12}), {12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRightsDocument doc = ReadRightsDocument(c.fragment, modules);
        ASSERT_TRUE(doc.Parsed) << doc.Error.toStdString();
        EXPECT_EQ(doc.TitleModules, c.titles);
        for (int p : {3, 7, 12})
            EXPECT_EQ(modules.GetModule(FormatModuleId(p))->CheckRight(doc.Rights), c.granted.contains(p)) << p;
    }
}

// An unclosed element, a stray end tag, an XML declaration and a nesting depth of 100000 all fail
// to parse. Each failure sets an Error and leaves both Rights and TitleModules empty.
TEST(RightsDocument, UnreadableDocumentGivesNoRights) {
    const TModuleManager modules = Modules({3});
    for (const QString& bad : {QStringLiteral("<Products><E><P>3</P></E>"), QStringLiteral("</Root><Products/><Root>"),
                              QStringLiteral("<?xml version=\"1.0\"?><Products/>"),
                              "<Products>" + QStringLiteral("<E>").repeated(100000) + QStringLiteral("</E>").repeated(100000) +
                                  "</Products>"}) {
        const TRightsDocument doc = ReadRightsDocument(bad, modules);
        EXPECT_FALSE(doc.Parsed) << bad.toStdString();
        EXPECT_FALSE(doc.Error.isEmpty());
        EXPECT_TRUE(doc.Rights.isEmpty());
        EXPECT_TRUE(doc.TitleModules.isEmpty());
    }
}
