#pragma once
// Reading and writing the XML files of Kox through QDomDocument.
//
// The bytes are decoded here, by the file's byte-order mark or its declared
// encoding, before the parser sees them, so that "gb2312", "GBK" and "UTF-8"
// files read the same. Documents with a document type declaration are
// refused: the parser would expand their entities, and nothing of ours
// needs one.
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <stdexcept>

namespace units {

class EXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Configuration files are a few kilobytes; anything this big is not one.
inline constexpr qint64 MaxXmlFileBytes = 16 * 1024 * 1024;

// The text of the bytes: a BOM (UTF-8, UTF-16) wins, then the declaration's
// encoding ("gb2312" and its relatives as GBK, the superset Windows uses
// under that name), else UTF-8. Bytes that do not fit the encoding become
// U+FFFD. Throws EXmlError for an encoding that no converter knows.
QString DecodeXmlBytes(const QByteArray& bytes);

// Throw EXmlError (with line and column) when the text is not well-formed,
// carries a document type declaration or nests deeper than
// platform::MaxXmlDepth (checked before any node is built).
QDomDocument ParseXmlText(const QString& text);
QDomDocument ParseXmlBytes(const QByteArray& bytes);
// Throws EXmlError when the file is missing, unreadable, too big or malformed.
QDomDocument LoadXmlFile(const QString& path);
// Writes UTF-8 with the declaration version "1.0", encoding "UTF-8", indented,
// through a temporary file so a crash never leaves half a file. Creates the
// missing folders. Throws EXmlError.
void SaveXmlFile(QDomDocument& doc, const QString& path);
// An empty document with the declaration version "1.0", encoding "UTF-8"
// and a root element of that name.
QDomDocument NewXmlDocument(const QString& rootName);

// Direct child elements, in document order; comments and text are skipped.
QList<QDomElement> ChildElements(const QDomNode& parent);
// The first direct child element of that name, without regard to case.
QDomElement ChildElement(const QDomNode& parent, const QString& name);
// The first direct child element of exactly that name.
QDomElement ChildElementExact(const QDomNode& parent, const QString& name);
// The first child element of that name (case ignored), appended when missing.
QDomElement EnsureChildElement(QDomNode parent, const QString& name);
// Appends <name>text</name> to the parent.
QDomElement AppendTextElement(QDomNode parent, const QString& name, const QString& text);
// Replaces the element's content with the text.
void SetElementText(QDomElement element, const QString& text);

// A whole number as the platform writes it: optional leading blanks and
// sign, decimal digits, nothing after them, within 32 bits; else the default.
int StrToIntDef(const QString& text, int def);

}  // namespace units
