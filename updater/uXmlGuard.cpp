#include "updater/uXmlGuard.h"

#include <QFile>
#include <QXmlStreamReader>

namespace updater {

namespace {
[[noreturn]] void Fail(const QString& text) { throw EXmlLoadError(text.toStdString()); }
}  // namespace

void CheckXmlDepth(const QByteArray& bytes, int maxDepth) {
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth)
                Fail(QStringLiteral("XML nested deeper than %1 elements (line %2)").arg(maxDepth).arg(reader.lineNumber()));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            Fail(QStringLiteral("XML with a document type declaration is not accepted (line %1)").arg(reader.lineNumber()));
        default:
            break;
        }
    }
    if (reader.hasError())
        Fail(QStringLiteral("XML error at line %1, column %2: %3")
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber())
                 .arg(reader.errorString()));
}

QDomDocument ParseGuardedXml(const QByteArray& bytes) {
    CheckXmlDepth(bytes);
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

}  // namespace updater
