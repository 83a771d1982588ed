#pragma once
// Reading the XML files that reach the updater from outside (the version
// descriptions): documents nested deeper than platform::MaxXmlDepth, or
// carrying a document type declaration (whose entities the parser would
// expand), are refused as they are read, before any DOM is built from them.
#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QXmlStreamReader>
#include <functional>
#include <memory>
#include <stdexcept>

namespace updater {

class EXmlLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Room for descriptions of some 600,000 files with every attribute;
// anything bigger is not one.
inline constexpr qint64 MaxXmlFileBytes = 64 * 1024 * 1024;

// One pass over a document with a stream reader, namespaces processed, so
// that elements are told by local name and namespace whatever prefix a
// writer chose. Every step checks what the DOM loader checks: a fault
// (too deep, a document type declaration, not well-formed) throws
// EXmlLoadError with the reason. Large parts are read as they come; a DOM
// is built only of the elements a caller asks for.
class TBoundedFile;

class TGuardedXmlReader {
public:
    explicit TGuardedXmlReader(const QByteArray& bytes);
    // A file, read piece by piece as the reader goes, so that neither it
    // nor its decoded text is ever held whole; throws EXmlLoadError when it
    // cannot be opened, and from Next() once it passes MaxXmlFileBytes.
    struct File {
        QString name;
    };
    explicit TGuardedXmlReader(const File& file);
    ~TGuardedXmlReader();

    // The next token; EndDocument once the whole document has been read.
    QXmlStreamReader::TokenType Next();
    // The token just read.
    const QXmlStreamReader& Token() const { return FReader; }
    // Whether the token starts an element of that namespace and local name.
    bool IsElement(QStringView namespaceUri, QLatin1StringView localName) const;

    // Moves to the start of the root element.
    void ReadToRoot();
    // On an element's start: calls visit for each child element, with the
    // reader on the child's start; whatever visit leaves of the child is
    // skipped. Returns on the element's end.
    void ReadChildren(const std::function<void()>& visit);
    // On an element's start: reads it whole; returns on its end.
    void Skip();
    // On an element's start: the element with its attributes, made in doc;
    // the reader stays on its start.
    QDomElement ElementOnly(QDomDocument& doc) const;
    // On an element's start: the element and everything in it, made in doc
    // (not yet placed in it); returns on its end.
    QDomElement ReadTree(QDomDocument& doc);
    // Reads what follows the root, so that a fault there refuses the document.
    void ReadToEnd();
    // From the start: the whole document.
    QDomDocument ReadDocument();

private:
    // Adds the node of the token (text, comment, ...) to parent.
    void AppendLeaf(QDomDocument& doc, QDomNode& parent) const;

    std::unique_ptr<TBoundedFile> FFile;  // outlives the reader that reads it
    QXmlStreamReader FReader;
    int FDepth = 0;
};

// The checked document; throws EXmlLoadError with the reason.
QDomDocument ParseGuardedXml(const QByteArray& bytes);
// The bytes of the file, holding no more room than they need; throws
// EXmlLoadError when it is missing, unreadable or bigger than the limit.
QByteArray ReadGuardedXmlFile(const QString& fileName);

// The first child element of that local name (the tag name for a document
// read without namespaces); null when there is none.
QDomElement ChildByLocalName(const QDomElement& parent, const QString& name);

}  // namespace updater
