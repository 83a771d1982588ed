/*
 * Tests the XML helpers against byte and text input: decoding by byte order mark or declared
 * encoding, refusing unknown encodings, malformed text and any DOCTYPE, loading and saving files,
 * child lookup by name, and whole-number parsing with a default. Each test builds its input in
 * memory or in a temporary directory. It passes that input through one helper and compares the
 * text or value that comes back, so no test depends on another.
 */
#include "Units/uXmlDoc.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace units;

namespace {

// Qt's GBK codec gives the bytes a GBK file holds; the ASCII declaration text comes out unchanged,
// so it can be prefixed before encoding.
QByteArray Gbk(const QString& text) { return QStringEncoder("GBK").encode(text); }

QByteArray Utf16Le(const QString& text) {
    // The UTF-16 little-endian byte order mark, which tells the parser the encoding before any
    // declaration is read.
    QByteArray bytes("\xFF\xFE", 2);
    // Copies the string's UTF-16 code units as they lie in memory, two bytes each, which are
    // little-endian bytes on little-endian hosts.
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// Only writes the declaration; the caller picks the real byte encoding, so declaration and bytes
// agree only when the case makes them.
QString Declared(const char* encoding, const QString& body) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(QLatin1String(encoding)) + body;
}

}  // namespace

TEST(XmlDoc, DeclaredEncodingsReadTheSame) {
    // "丂" exists in GBK only: a strict GB2312 reader would lose it.
    const QString body = QStringLiteral("<R><N>库存管理 丂 ￥</N></R>");
    // Every case carries the same body, so a pass shows the right codec was chosen from byte order
    // mark, declaration or the undeclared UTF-8 default; the name labels failures through
    // SCOPED_TRACE.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 without declaration", body.toUtf8()},
        {"UTF-8 declared", Declared("UTF-8", body).toUtf8()},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + Declared("utf-8", body).toUtf8()},
        {"GBK declared gb2312", Gbk(Declared("gb2312", body))},
        {"GBK declared GBK", Gbk(Declared("GBK", body))},
        {"GBK declared in single quotes", Gbk(QStringLiteral("<?xml version='1.0' encoding='GB2312'?>") + body)},
        {"UTF-16 with BOM", Utf16Le(Declared("UTF-16", body))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDomDocument doc = ParseXmlBytes(c.bytes);
        // The body says <N> while the lookup asks for "n", so this also relies on ChildElement
        // matching names without regard to case.
        EXPECT_EQ(ChildElement(doc.documentElement(), QStringLiteral("n")).text(),
                  QStringLiteral("库存管理 丂 ￥"));
    }
}

TEST(XmlDoc, UnknownEncodingMalformedTextAndDocumentTypesAreRefused) {
    // A declared encoding that no codec knows raises EXmlError instead of falling back to some
    // other decoding.
    EXPECT_THROW(ParseXmlBytes(Declared("x-no-such-code", QStringLiteral("<R/>")).toUtf8()), EXmlError);
    try {
        // The mismatched </B> is on the second line, so the error text is expected to carry the
        // parser's line number.
        ParseXmlText(QStringLiteral("<R>\n<A></B></R>"));
        FAIL() << "malformed text was accepted";
    } catch (const EXmlError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
    // Entities are never expanded, external ones never fetched.
    const char* const documents[] = {
        "<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><R>&b;</R>",
        "<?xml version=\"1.0\"?><!DOCTYPE R SYSTEM \"file:///etc/passwd\"><R/>",
        "<!-- before --><!DOCTYPE R><R/>",
    };
    // Each of these carries a DOCTYPE: one with entities that expand into each other, one naming
    // an external file, one after a leading comment; all are refused whatever their content.
    for (const char* d : documents)
        EXPECT_THROW(ParseXmlText(QString::fromUtf8(d)), EXmlError) << d;
    // A reference to an entity never declared is an error too, not empty or literal text.
    EXPECT_THROW(ParseXmlText(QStringLiteral("<R>&undeclared;</R>")), EXmlError);
}

TEST(XmlDoc, FilesLoadAndSaveAsUtf8WithDeclaration) {
    QTemporaryDir dir;
    // The temporary directory starts empty, so this file does not exist and loading must throw.
    EXPECT_THROW(LoadXmlFile(dir.filePath(QStringLiteral("missing.cfg"))), EXmlError);

    const QString gbkFile = dir.filePath(QStringLiteral("in.cfg"));
    QFile in(gbkFile);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    // GBK bytes under a gb2312 declaration: LoadXmlFile must decode by the declaration rather than
    // assume UTF-8.
    in.write(Gbk(Declared("gb2312", QStringLiteral("<Root><TitleList><Item>首页</Item></TitleList></Root>"))));
    in.close();
    QDomDocument doc = LoadXmlFile(gbkFile);

    // Saved into a folder that does not exist yet; the old declaration goes.
    const QString out = dir.filePath(QStringLiteral("a/b/out.cfg"));
    // The parent folders a/b are created by the save itself.
    SaveXmlFile(doc, out);
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The save writes its own UTF-8 declaration and indents each level by two spaces, as the next
    // check shows for TitleList and Item.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\n  <TitleList>\n    <Item>" + QStringLiteral("首页").toUtf8() + "</Item>"));
    // One declaration only: the loaded gb2312 declaration was not written out beside the new one.
    EXPECT_EQ(bytes.count("<?xml"), 1);
    // Serialises only the root element with indent 0, so the comparison ignores the declarations
    // and whitespace that differ between the two documents.
    const auto rootText = [](const QDomDocument& d) {
        QString text;
        QTextStream stream(&text);
        d.documentElement().save(stream, 0);
        return text;
    };
    // Reloading the saved file gives the same element tree as the document that was saved.
    EXPECT_EQ(rootText(LoadXmlFile(out)), rootText(doc));
}

TEST(XmlDoc, ChildLookupIgnoresCaseAndSkipsComments) {
    const QDomDocument doc = ParseXmlText(QStringLiteral("<R><!-- c --><moduleLIST>1</moduleLIST><ModuleList>2</ModuleList></R>"));
    const QDomElement root = doc.documentElement();
    // The case-insensitive lookup returns the first match in document order, moduleLIST, and skips
    // the comment before it.
    EXPECT_EQ(ChildElement(root, QStringLiteral("ModuleList")).text(), "1");
    // The exact lookup skips moduleLIST and finds the second element.
    EXPECT_EQ(ChildElementExact(root, QStringLiteral("ModuleList")).text(), "2");
    // The comment node is not counted, leaving two element children.
    EXPECT_EQ(ChildElements(root).size(), 2);
    // A prefix of a child's name does not match.
    EXPECT_TRUE(ChildElement(root, QStringLiteral("Module")).isNull());
}

TEST(XmlDoc, WholeNumbers) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"8", 8},   {"08", 8},          {"  12", 12},        {"-3", -3},   {"+4", 4},
        {"12 ", 99}, {"", 99},          {"x", 99},           {"1.5", 99},  {"$10", 99},
        {"-", 99},  {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"2147483648", 99},
        {"99999999999999999999", 99},
    };
    // Leading blanks, leading zeros and one sign are accepted. Trailing blanks, decimals, symbols,
    // a lone sign, empty text and anything outside the 32-bit range give the default 99. INT_MIN
    // is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(c.text), 99), c.value) << c.text;
}
