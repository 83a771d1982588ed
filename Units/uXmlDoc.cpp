/*
 * Turns bytes into a QDomDocument in three steps: DecodeXmlBytes picks the text encoding,
 * ParseXmlText checks nesting depth and refuses a document type declaration, and only then
 * QDomDocument builds nodes. LoadXmlFile caps the file size before reading and puts the file name
 * in front of every error. SaveXmlFile first replaces the declaration with the UTF-8 one, so the
 * written bytes match what they declare, then writes through QSaveFile. The rest are small element
 * helpers and a strict integer parser.
 */
#include "Units/uXmlDoc.h"

#include "platform/XmlDepth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace units {

namespace {

// The declaration must end within the first 512 bytes; a longer one is not found, and the bytes
// are read as UTF-8.
constexpr int DeclarationScanBytes = 512;
constexpr int SaveIndent = 2;
// Used by both NewXmlDocument and SetUtf8Declaration, so new and saved documents carry the same
// declaration.
constexpr char XmlDeclarationData[] = "version=\"1.0\" encoding=\"UTF-8\"";

// Names under which Windows files mean the GBK code page.
bool IsGbkName(const QByteArray& lower) {
    static const char* const names[] = {"gb2312", "gbk", "cp936", "ms936", "windows-936",
                                        "gb_2312-80", "x-gbk", "euc-cn", "csgb2312"};
    for (const char* n : names)
        if (lower == n)
            return true;
    return false;
}

// Returns the name as written, case kept, or empty when the bytes do not begin with "<?xml", no
// "?>" is in the scanned head, or no encoding is given.
QByteArray DeclaredEncoding(const QByteArray& bytes) {
    const QByteArray head = bytes.left(DeclarationScanBytes);
    if (!head.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = head.indexOf("?>");
    if (end < 0)
        return QByteArray();
    // Only letters, digits and ._:- may form the name, so encoding="" or a name with spaces gives
    // no match and falls back to UTF-8.
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    const auto m = re.match(QString::fromLatin1(head.left(end)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

QString Decode(QStringDecoder decoder, const QByteArray& bytes) { return decoder.decode(bytes); }

// Scans only up to the first start element or the first parse error, never the whole document; any
// error is left for setContent to report with its position.
void RejectDocumentType(const QString& text) {
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            throw EXmlError("document type declarations are not accepted (line " +
                            std::to_string(reader.lineNumber()) + ")");
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid)
            return;  // a DTD can only come before the root; errors are the parser's to report
    }
}

// Removes only the first top-level "xml" instruction, then puts the UTF-8 one first; a file read
// as GBK is thus saved as UTF-8 with a matching declaration.
void SetUtf8Declaration(QDomDocument& doc) {
    for (QDomNode n = doc.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isProcessingInstruction() && n.nodeName() == QLatin1String("xml")) {
            doc.removeChild(n);
            break;
        }
    }
    doc.insertBefore(doc.createProcessingInstruction(QStringLiteral("xml"), QLatin1String(XmlDeclarationData)),
                     doc.firstChild());
}

}  // namespace

QString DecodeXmlBytes(const QByteArray& bytes) {
    // The mark is cut off before decoding so that the text does not begin with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Decode(QStringDecoder(QStringDecoder::Utf8), bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return Decode(QStringDecoder(QStringDecoder::Utf16LE), bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return Decode(QStringDecoder(QStringDecoder::Utf16BE), bytes.mid(2));
    // Lowered so that "UTF-8" or "GB2312" match the names below.
    const QByteArray name = DeclaredEncoding(bytes).toLower();
    if (name.isEmpty() || name == "utf-8" || name == "utf8")
        return Decode(QStringDecoder(QStringDecoder::Utf8), bytes);
    if (IsGbkName(name))
        return Decode(QStringDecoder("GBK"), bytes);
    // Any other name goes to Qt's converters; for example "iso-8859-1" decodes, while an unknown
    // name throws.
    QStringDecoder other(name.constData());
    if (!other.isValid())
        throw EXmlError("unsupported encoding \"" + name.toStdString() + "\"");
    return Decode(std::move(other), bytes);
}

QDomDocument ParseXmlText(const QString& text) {
    // Runs before both parsers, so deeply nested text reaches neither the stream reader nor the
    // DOM.
    if (!platform::XmlDepthWithin(text))
        throw EXmlError("elements nest deeper than " + std::to_string(platform::MaxXmlDepth) + " levels");
    RejectDocumentType(text);
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(text, &message, &line, &column))
        throw EXmlError(QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column).toStdString());
    return doc;
}

QDomDocument ParseXmlBytes(const QByteArray& bytes) { return ParseXmlText(DecodeXmlBytes(bytes)); }

QDomDocument LoadXmlFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EXmlError("Cannot open file \"" + QDir::toNativeSeparators(path).toStdString() +
                        "\": " + file.errorString().toStdString());
    // The size test alone could miss a file that grows after it; reading one byte past the limit
    // lets the check below catch that instead of silently cutting the file.
    if (file.size() > MaxXmlFileBytes)
        throw EXmlError("file \"" + path.toStdString() + "\" is larger than " + std::to_string(MaxXmlFileBytes) +
                        " bytes");
    const QByteArray bytes = file.read(MaxXmlFileBytes + 1);
    if (bytes.size() > MaxXmlFileBytes)
        throw EXmlError("file \"" + path.toStdString() + "\" grew while it was read");
    try {
        return ParseXmlBytes(bytes);
    } catch (const EXmlError& e) {
        // Adds only the file name, e.g. "conf.xml: unsupported encoding \"x\"".
        throw EXmlError(QFileInfo(path).fileName().toStdString() + ": " + e.what());
    }
}

void SaveXmlFile(QDomDocument& doc, const QString& path) {
    // Changes the caller's document, not a copy.
    SetUtf8Declaration(doc);
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(folder))
        throw EXmlError("Cannot create folder \"" + folder.toStdString() + "\"");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EXmlError("Cannot create file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    // A failed write is reported by commit, which then leaves any existing file unchanged.
    file.write(doc.toString(SaveIndent).toUtf8());
    if (!file.commit())
        throw EXmlError("Cannot write file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
}

QDomDocument NewXmlDocument(const QString& rootName) {
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QLatin1String(XmlDeclarationData)));
    doc.appendChild(doc.createElement(rootName));
    return doc;
}

QList<QDomElement> ChildElements(const QDomNode& parent) {
    QList<QDomElement> list;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        list << e;
    return list;
}

// Case is ignored, so asking for "server" finds <Server>.
QDomElement ChildElement(const QDomNode& parent, const QString& name) {
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName().compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return QDomElement();
}

QDomElement ChildElementExact(const QDomNode& parent, const QString& name) {
    return parent.firstChildElement(name);
}

// Because the lookup ignores case, an existing <Server> is returned for "server" rather than a
// second element being added.
QDomElement EnsureChildElement(QDomNode parent, const QString& name) {
    QDomElement e = ChildElement(parent, name);
    if (e.isNull())
        e = parent.appendChild(parent.ownerDocument().createElement(name)).toElement();
    return e;
}

QDomElement AppendTextElement(QDomNode parent, const QString& name, const QString& text) {
    QDomDocument doc = parent.ownerDocument();
    QDomElement e = doc.createElement(name);
    // Empty text gives <name/> with no empty text node.
    if (!text.isEmpty())
        e.appendChild(doc.createTextNode(text));
    parent.appendChild(e);
    return e;
}

void SetElementText(QDomElement element, const QString& text) {
    // Removes every child, elements included, not only text.
    while (!element.firstChild().isNull())
        element.removeChild(element.firstChild());
    if (!text.isEmpty())
        element.appendChild(element.ownerDocument().createTextNode(text));
}

// Only spaces are skipped, not tabs. Trace: " -12" skips one space, sets negative, reads 12 and
// returns -12. "12a", "", "+" and "- 5" all give def.
int StrToIntDef(const QString& text, int def) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i >= text.size())
        return def;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return def;
        value = value * 10 + (c - '0');
        // Stopping above 2^31 keeps the qint64 from overflowing and still lets "-2147483648"
        // through; "2147483648" passes here and is refused below.
        if (value > qint64(1) << 31)
            return def;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL || value < -2147483648LL)
        return def;
    return int(value);
}

}  // namespace units
