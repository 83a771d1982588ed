#include "updater/uXmlGuard.h"

#include "platform/XmlDepth.h"

#include <QFile>
#include <QXmlStreamReader>

namespace updater {

namespace {
[[noreturn]] void Fail(const QString& text) { throw EXmlLoadError(text.toStdString()); }

// A document type declaration can only stand before the root element, so
// the scan ends there.
bool DeclaresDocumentType(const QByteArray& bytes) {
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return true;
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid)
            return false;
    }
    return false;
}

}  // namespace

QDomDocument ParseGuardedXml(const QByteArray& bytes) {
    if (!platform::XmlDepthWithin(bytes))
        Fail(QStringLiteral("XML nested deeper than %1 elements").arg(platform::MaxXmlDepth));
    if (DeclaresDocumentType(bytes))
        Fail(QStringLiteral("XML with a document type declaration is not accepted"));
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    // With namespaces processed, elements are read by their local names
    // whatever prefix a writer chose.
    if (!doc.setContent(bytes, true, &message, &line, &column))
        Fail(QStringLiteral("XML error at line %1, column %2: %3").arg(line).arg(column).arg(message));
    return doc;
}

QDomDocument LoadGuardedXml(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()));
    if (file.size() > MaxXmlFileBytes)
        Fail(QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(MaxXmlFileBytes));
    const QByteArray bytes = file.read(MaxXmlFileBytes + 1);
    if (bytes.size() > MaxXmlFileBytes)
        Fail(QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(MaxXmlFileBytes));
    return ParseGuardedXml(bytes);
}

QDomElement ChildByLocalName(const QDomElement& parent, const QString& name) {
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString local = e.localName().isEmpty() ? e.tagName() : e.localName();
        if (local == name)
            return e;
    }
    return QDomElement();
}

}  // namespace updater
