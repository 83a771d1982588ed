#include "platform/XmlDepth.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

bool Within(QXmlStreamReader& reader, int maxDepth) {
    // DOM builders read prefixes as plain names; an undeclared one must not
    // end the scan early and let such a document through.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            return true;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

bool XmlDepthWithin(const QString& text, int maxDepth) {
    QXmlStreamReader reader(text);
    return Within(reader, maxDepth);
}

bool XmlDepthWithin(const QByteArray& bytes, int maxDepth) {
    QXmlStreamReader reader(bytes);
    return Within(reader, maxDepth);
}

}  // namespace platform
