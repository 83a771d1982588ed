/*
 * Table-driven tests pin down the stock list cell rules: how cells are trimmed, cut at a length
 * limit and made safe, which model strings and quantities pass, which characters each column
 * keeps, and how in-stock location codes, duplicate keys and the per-reason row lists are built.
 * Each case table puts values just inside and just outside a boundary next to each other, so a
 * changed limit or character set fails with the offending value printed.
 */
#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include "stock/lists/uICRules.h"

using namespace stock;

namespace {

QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Replacement depends on the limit, not just the character. The 20-unit values
// "aaaaaaaaaaaaaaaaaaa%" and the apostrophe-wrapped number meet limit 20 and get U+FF05 and
// U+2018. "10%" and "1'2" are shorter and keep their marks. The 26-unit value is also cut to 20
// units. EmptyAsZero turns "  " into "0" under limit 1 but leaves "" empty under limit 20. NoLimit
// only trims.
TEST(NormalizeCell, TrimsAndReplacesOnlyAtTheLimit) {
    struct Case {
        QString value;
        TNormalizeMode mode;
        int limit;
        QString expected;
    } cases[] = {
        {U(u"\t LM358 \r\n"), TNormalizeMode::Percent, 40, U(u"LM358")},
        // Only code units up to U+0020 are trimmed.
        {U(u"\u3000LM\u00A0"), TNormalizeMode::Percent, 40, U(u"\u3000LM\u00A0")},
        {U(u"10%"), TNormalizeMode::Percent, 20, U(u"10%")},
        {U(u"abcdefghij%klmnopqrstuvwxy"), TNormalizeMode::Percent, 20, U(u"abcdefghij\uFF05klmnopqrs")},
        {U(u"aaaaaaaaaaaaaaaaaaa%"), TNormalizeMode::Percent, 20, U(u"aaaaaaaaaaaaaaaaaaa\uFF05")},
        {U(u""), TNormalizeMode::EmptyAsZero, 20, U(u"")},
        {U(u"  "), TNormalizeMode::EmptyAsZero, 1, U(u"0")},
        {U(u"1'2"), TNormalizeMode::Apostrophe, 20, U(u"1'2")},
        {U(u"'234567890123456789'"), TNormalizeMode::Apostrophe, 20, U(u"\u2018234567890123456789\u2018")},
        {U(u" 25%-long-value-over-the-limit "), TNormalizeMode::Percent, NoLimit,
         U(u"25%-long-value-over-the-limit")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeCell(c.value, c.mode, c.limit), c.expected) << c.value.toStdString();
}

// The cut is at 20 code units, not characters, so the result has size 20 even though the input has
// only 20 characters.
TEST(NormalizeCell, LimitCountsUtf16CodeUnits) {
    // 19 CJK characters and one outside the BMP make 21 code units.
    const QString value = QString(19, QChar(u'\u4E2D')) + U(u"\U0001F600");
    EXPECT_EQ(NormalizeCell(value, TNormalizeMode::Percent, 20).size(), 20);
}

// Valid models are 2 to 40 units long. They use ASCII letters, digits and the listed punctuation,
// plus fullwidth percent, fullwidth comma, middle dot and bullet. An apostrophe, semicolon, tab,
// accented or CJK letter, or a look-alike such as the Kelvin sign fails.
TEST(IsValidModel, LengthAndCharacterSet) {
    struct Case {
        QString model;
        bool valid;
    } cases[] = {
        {U(u"A"), false},
        {U(u"AB"), true},
        {QString(40, QChar(u'A')), true},
        {QString(41, QChar(u'A')), false},
        {U(u"LM358@#$%-()+_:.,/ =*"), true},
        {U(u"A\uFF05\uFF0C\u00B7\u2022"), true},
        {U(u"LM'358"), false},
        {U(u"caf\u00E9"), false},
        {U(u"\u212Aelvin"), false},  // the Kelvin sign is no ASCII K
        {U(u"型号"), false},
        {U(u"LM;358"), false},
        {U(u"LM\t358"), false},
        {U(u""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidModel(c.model), c.valid) << c.model.toStdString();
}

// Each set drops different characters. Productor drops '.' and spaces and keeps CJK up to U+9FA5
// but not U+9FA6. ProductDate drops '-' and spaces. Package drops spaces and '/'. Remark drops
// spaces, commas and '%' but keeps '.', '-', '/' and '\'. All keeps everything.
TEST(RemoveChars, EachColumnKeepsItsOwnSet) {
    struct Case {
        TKeepSet keep;
        QString text;
        QString expected;
    } cases[] = {
        {TKeepSet::Productor, U(u"T.I. & Co; 德州-仪器/中\u9FA5\u9FA6"), U(u"TI&Co;德州-仪器/中\u9FA5")},
        {TKeepSet::ProductDate, U(u"2024-01 (+)/x"), U(u"202401(+)/x")},
        {TKeepSet::Package, U(u"SOT-23 (3.0)/R"), U(u"SOT-23(3.0)R")},
        {TKeepSet::Remark, U(u"备注 a,b.c-d/e\\f%"), U(u"备注ab.c-d/e\\f")},
        {TKeepSet::All, U(u"any, thing%"), U(u"any, thing%")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveChars(c.text, c.keep), c.expected) << c.text.toStdString();
}

// Only ASCII and fullwidth commas are stripped. IsPositiveInt then accepts leading zeros and a
// leading '+' within 1..2147483647. 2147483648, 0, signs alone, decimals and hex fail.
TEST(Quantity, SeparatorsAndPositive32BitIntegers) {
    struct Case {
        QString cell;
        QString stripped;
        bool valid;
    } cases[] = {
        {U(u"1,000"), U(u"1000"), true},
        {U(u"1\uFF0C000"), U(u"1000"), true},
        {U(u"0100"), U(u"0100"), true},
        {U(u"+5"), U(u"+5"), true},
        {U(u"2147483647"), U(u"2147483647"), true},
        {U(u"2147483648"), U(u"2147483648"), false},
        {U(u"0"), U(u"0"), false},
        {U(u"-5"), U(u"-5"), false},
        {U(u"1.5"), U(u"1.5"), false},
        {U(u"abc"), U(u"abc"), false},
        {U(u""), U(u""), false},
        {U(u"$10"), U(u"$10"), false},
        {U(u"0x10"), U(u"0x10"), false},
        {U(u"+"), U(u"+"), false},
        {U(u"99999999999999999999"), U(u"99999999999999999999"), false},
    };
    for (const Case& c : cases) {
        const QString stripped = StripQuantitySeparators(c.cell);
        EXPECT_EQ(stripped, c.stripped) << c.cell.toStdString();
        EXPECT_EQ(IsPositiveInt(stripped), c.valid) << c.cell.toStdString();
    }
}

// A record passes only with a model and a location in the listed set that is also numeric.
// "ABC1000" matches "abc1000" case-blind yet fails for not being a number, and "754" and "86021"
// fail as unlisted.
TEST(IsValidInStock, FieldsLocationAndListedCodes) {
    const TCodeSet listed(QStringList{U(u"755"), U(u"86755"), U(u"abc1000")});
    auto record = [](QString loc, QString model = U(u"LM358")) {
        TICRecord r;
        r.Model = model;
        r.Productor = U(u"TI");
        r.ProductDate = U(u"2024");
        r.Package = U(u"SOP8");
        r.StoreLocation = loc;
        return r;
    };
    struct Case {
        TICRecord r;
        bool valid;
    } cases[] = {
        {record(U(u"86755")), true},
        {record(U(u"755")), true},
        {record(U(u"754")), false},
        {record(U(u"86021")), false},  // not listed by the service
        {record(U(u"")), false},
        {record(U(u"ABC1000")), false},  // listed, but no number
        {record(U(u"86755"), U(u"")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidInStock(c.r, listed), c.valid) << c.r.StoreLocation.toStdString();
}

// Only ASCII letters are folded, so "SZ01" matches "sz01" while the accented capital "ÉTÉ" does
// not match "été".
TEST(CodeSet, IgnoresAsciiCaseOnly) {
    const TCodeSet codes(QStringList{U(u"sz01"), U(u"\u00E9t\u00E9")});
    EXPECT_TRUE(codes.Contains(U(u"SZ01")));
    EXPECT_TRUE(codes.Contains(U(u"sZ01")));
    EXPECT_FALSE(codes.Contains(U(u"\u00C9T\u00C9")));
    EXPECT_TRUE(codes.Contains(U(u"\u00E9T\u00E9")));
}

// The five fields are joined with '_' and only ASCII letters are raised, so the accented "é" in
// the manufacturer stays lower case. Quantity is left out, so rows differing only in quantity
// share a key.
TEST(DuplicateKey, JoinsFiveFieldsInAsciiCapitals) {
    TICRecord r;
    r.Model = U(u"lm358dr");
    r.Productor = U(u"ti\u00E9");
    r.ProductDate = U(u"2024+");
    r.Package = U(u"sop8");
    r.StoreLocation = U(u"0");
    r.Quantity = U(u"10");  // not part of the key
    EXPECT_EQ(DuplicateKey(r), U(u"LM358DR_TI\u00E9_2024+_SOP8_0"));
}

// A blank list takes the prefix with the first number. Later calls ignore their prefix argument
// and append ", n", giving "...3, 7, 12".
TEST(AppendRowNumber, PrefixOnceThenCommaSeparated) {
    QString list = U(u"  ");
    AppendRowNumber(list, U(u"型号错误 : 第 "), 3);
    AppendRowNumber(list, U(u"型号错误 : 第 "), 7);
    AppendRowNumber(list, U(u"ignored"), 12);
    EXPECT_EQ(list, U(u"型号错误 : 第 3, 7, 12"));
}

}  // namespace
