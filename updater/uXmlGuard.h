#pragma once
// Loading the XML files that reach the updater from outside (the version
// descriptions): documents nested deeper than platform::MaxXmlDepth, or
// carrying a document type declaration (whose entities the parser would
// expand), are refused before any DOM is built.
#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <stdexcept>

namespace updater {

class EXmlLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Descriptions list a few hundred files; anything this big is not one.
inline constexpr qint64 MaxXmlFileBytes = 8 * 1024 * 1024;

// The checked document; throws EXmlLoadError with the reason.
QDomDocument ParseGuardedXml(const QByteArray& bytes);
// The bytes of the file, holding no more room than they need; throws
// EXmlLoadError when it is missing, unreadable or bigger than the limit.
QByteArray ReadGuardedXmlFile(const QString& fileName);
// The checked document of the file; throws as the two above do.
QDomDocument LoadGuardedXml(const QString& fileName);

// The first child element of that local name (the tag name for a document
// read without namespaces); null when there is none.
QDomElement ChildByLocalName(const QDomElement& parent, const QString& name);

}  // namespace updater
