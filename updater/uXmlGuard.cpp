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

QByteArray ReadGuardedXmlFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()));
    auto tooBig = [&] { Fail(QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(MaxXmlFileBytes)); };
    if (file.size() > MaxXmlFileBytes)
        tooBig();
    // What the file holds, in pieces: its size is only a hint, since a
    // file can grow while it is read.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(file.size()));
    char piece[64 * 1024];
    for (;;) {
        const qint64 n = file.read(piece, sizeof piece);
        if (n < 0)
            Fail(QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()));
        if (n == 0)
            break;
        if (bytes.size() + n > MaxXmlFileBytes)
            tooBig();
        bytes.append(piece, static_cast<qsizetype>(n));
    }
    return bytes;
}

QDomDocument LoadGuardedXml(const QString& fileName) { return ParseGuardedXml(ReadGuardedXmlFile(fileName)); }

QDomElement ChildByLocalName(const QDomElement& parent, const QString& name) {
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString local = e.localName().isEmpty() ? e.tagName() : e.localName();
        if (local == name)
            return e;
    }
    return QDomElement();
}

}  // namespace updater
