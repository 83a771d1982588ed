#pragma once
// Loading the XML files that reach the updater from outside (the version
// descriptions). They are scanned with a stream reader before any DOM is
// built: documents nested deeper than MaxXmlDepth, or carrying a document
// type declaration (whose entities the parser would expand), are refused.
#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <stdexcept>

namespace updater {

class EXmlLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A version description is four levels deep; the rest is headroom.
inline constexpr int MaxXmlDepth = 32;
// Descriptions list a few hundred files; anything this big is not one.
inline constexpr qint64 MaxXmlFileBytes = 8 * 1024 * 1024;

// Throws EXmlLoadError when the bytes are not well-formed, nest deeper
// than maxDepth elements or declare a document type.
void CheckXmlDepth(const QByteArray& bytes, int maxDepth = MaxXmlDepth);
// The checked document; throws EXmlLoadError with the reason.
QDomDocument ParseGuardedXml(const QByteArray& bytes);
// Throws EXmlLoadError when the file is missing, unreadable or too big too.
QDomDocument LoadGuardedXml(const QString& fileName);

}  // namespace updater
