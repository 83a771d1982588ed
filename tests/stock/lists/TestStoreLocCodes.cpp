/*
 * Checks the two readers of store location codes: LoadStoreLocCodes on a file written in the
 * platform's ANSI code page, and ParseStoreLocationCodes on bracketed, comma-separated texts,
 * including malformed ones that must give an empty list.
 */
#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include "platform/Ansi.h"
#include "stock/lists/uStoreLocCodes.h"

using namespace stock;

namespace {

QString U(const char16_t* s) { return QString::fromUtf16(s); }

TEST(LoadStoreLocCodes, ThreeFieldLinesGiveTheirFirstField) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(CodeDatFileName));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::ToAnsi(U(u"86755\t深圳\t广东\r\n86021\t上海\r\nA1\tb\tc\td\n0571\n")));
    }
    // Only the first line has exactly three tab-separated fields, so only it is cut to its first
    // field. The lines of two, four and one field come back whole, CR LF and LF ends alike are
    // dropped, and a missing file gives an empty list.
    EXPECT_EQ(LoadStoreLocCodes(path),
              (QStringList{U(u"86755"), U(u"86021\t上海"), U(u"A1\tb\tc\td"), U(u"0571")}));
    EXPECT_TRUE(LoadStoreLocCodes(dir.filePath(QStringLiteral("none.dat"))).isEmpty());
}

TEST(ParseStoreLocationCodes, BracketsCutCommasSplit) {
    struct Case {
        const char* result;
        QStringList codes;
    } cases[] = {
        {"[86755,86021]", {U(u"86755"), U(u"86021")}},
        {"[86755,,86021,]", {U(u"86755"), U(u"86021")}},
        {"[]", {}},
        {"", {}},
        {"[", {}},
        {"x", {}},
        {"[\"86755\", \"86021\"]", {U(u"86755"), U(u"86021")}},
        {"[86755, 86021]", {U(u"86755"), U(u"86021")}},
        {"[\"\"]", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseStoreLocationCodes(QLatin1String(c.result)), c.codes) << c.result;
}

}  // namespace
