/*
 * Tests XmlDepthWithin, which tells whether the elements of XML text nest no deeper than a limit.
 * The text can be given as a QString or as UTF-8 bytes, and the default limit is MaxXmlDepth.
 */
#include "platform/XmlDepth.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Builds depth nested elements: Nested(3) gives "<a><a><a></a></a></a>", three levels.
QString Nested(int depth, const QString& open = QStringLiteral("<a>"), const QString& close = QStringLiteral("</a>")) {
    return open.repeated(depth) + close.repeated(depth);
}

}  // namespace

// The root counts as level one, so "<r><a><b/></a></r>" is three deep however many siblings
// repeat. A mismatched end tag stops the count, so the nine levels after "</b>" never reach the
// limit.
TEST(XmlDepth, CountsElementsOnly) {
    const struct {
        const char* name;
        QString text;
        int limit;
        bool within;
    } cases[] = {
        {"at the limit", Nested(4), 4, true},
        {"one past it", Nested(5), 4, false},
        {"siblings do not add up", "<r>" + QStringLiteral("<a><b/></a>").repeated(50) + "</r>", 3, true},
        {"markup in comments, CDATA and attributes is text",
         QStringLiteral("<r x=\"&lt;a&gt;\"><!-- <a><a><a> --><![CDATA[<a><a><a>]]><?pi <a><a>?></r>"), 1, true},
        {"undeclared prefixes still count", Nested(5, QStringLiteral("<p:a>"), QStringLiteral("</p:a>")), 4, false},
        {"deep past the first error: the parser reports it", QStringLiteral("<a></b>") + Nested(9), 4, true},
        {"unclosed but deep", QStringLiteral("<a>").repeated(5), 4, false},
        {"empty text", QString(), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlDepthWithin(c.text, c.limit), c.within);
        // Both overloads must give the same answer for every case.
        EXPECT_EQ(XmlDepthWithin(c.text.toUtf8(), c.limit), c.within);
    }
}

TEST(XmlDepth, HugeNestingIsRefusedAtTheDefaultLimit) {
    EXPECT_TRUE(XmlDepthWithin(Nested(MaxXmlDepth)));
    const QString deep = Nested(100000);
    EXPECT_FALSE(XmlDepthWithin(deep));
    EXPECT_FALSE(XmlDepthWithin(deep.toUtf8()));
}
