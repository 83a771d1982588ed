/*
 * Builds and reads SOAP 1.1 messages and makes one call over the platform HTTP client. SoapCall
 * writes the envelope with WriteSoapRequest, posts it with a quoted SOAPAction and the limits'
 * time-outs and size cap, then passes the body and its Content-Type to ReadSoapReply.
 * ReadSoapReply decodes the bytes and walks Envelope, Body, the operation's Response and then its
 * Result with a QXmlStreamReader, matching by namespace URI and local name. The Result's
 * data-contract properties become a TSoapResult. Failures are thrown as ESoapError, and faults as
 * ESoapFault even when the HTTP status is not 200.
 */
#include "stock/remote/uSoap.h"

#include "platform/HttpClient.h"
#include "shell/app/uKoxUtils.h"
#include "Units/uXmlDoc.h"

#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace stock {

namespace {

QString Ns(const char* ns) { return QLatin1String(ns); }

// Converts the text with toStdString (UTF-8) and always throws.
[[noreturn]] void Fail(const QString& text) { throw ESoapError(text.toStdString()); }

// The charset parameter of a Content-Type header, or empty.
QByteArray CharsetOf(const QByteArray& contentType) {
    // parts[0] is the media type, so parameters start at index 1; for example text/xml;
    // charset="utf-8" yields utf-8 once the quotes are stripped.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        // eq <= 0 skips both a part without '=' and one that starts with it; the name is compared
        // case-insensitively.
        if (eq <= 0 || !shell::AsciiSameText(QString::fromLatin1(p.left(eq).trimmed()), QStringLiteral("charset")))
            continue;
        QByteArray value = p.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

QString DecodeReply(const QByteArray& body, const QByteArray& contentType) {
    QString text;
    const QByteArray charset = CharsetOf(contentType);
    // With no charset, units::DecodeXmlBytes decodes the bytes, and its errors are rewrapped so
    // that callers see only ESoapError.
    if (charset.isEmpty()) {
        try {
            text = units::DecodeXmlBytes(body);
        } catch (const std::exception& e) {
            Fail(QStringLiteral("SOAP reply: ") + QString::fromUtf8(e.what()));
        }
    } else {
        QStringDecoder decoder(charset.constData());
        if (!decoder.isValid())
            Fail(QStringLiteral("SOAP reply: unknown charset ") + QString::fromLatin1(charset));
        text = decoder.decode(body);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Moves to the next start element inside the current one; false at its end.
bool NextChild(QXmlStreamReader& xml) {
    // Callers must consume or skip each child found before calling again, so that repeated calls
    // visit only direct children. After a parse error atEnd is true and false is returned, so
    // callers check hasError.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            Fail(QStringLiteral("SOAP reply: document type declarations are not accepted"));
        if (token == QXmlStreamReader::StartElement)
            return true;
        if (token == QXmlStreamReader::EndElement)
            return false;
    }
    return false;
}

bool Is(const QXmlStreamReader& xml, const char* ns, const char* name) {
    return xml.namespaceUri() == QLatin1String(ns) && xml.name() == QLatin1String(name);
}

bool IsNil(const QXmlStreamReader& xml) {
    // Accepts both true forms of xsd:boolean.
    const QStringView nil = xml.attributes().value(Ns(XsiNs), QStringLiteral("nil"));
    return nil == QLatin1String("true") || nil == QLatin1String("1");
}

// faultcode and faultstring are unqualified in SOAP 1.1; a server that writes
// the envelope with a default namespace puts them into the envelope's.
bool IsFaultPart(const QXmlStreamReader& xml, const char* name) {
    return (xml.namespaceUri().isEmpty() || xml.namespaceUri() == QLatin1String(SoapEnvelopeNs)) &&
           xml.name() == QLatin1String(name);
}

[[noreturn]] void ReadFault(QXmlStreamReader& xml) {
    QString code;
    QString text;
    // Reads only the fault's direct children; a later faultstring or faultcode replaces an earlier
    // one.
    while (NextChild(xml)) {
        if (IsFaultPart(xml, "faultstring"))
            text = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else if (IsFaultPart(xml, "faultcode"))
            code = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        else
            xml.skipCurrentElement();
    }
    // For example, with no faultstring and a faultcode of a:X, the message becomes "SOAP fault
    // a:X".
    if (text.isEmpty())
        text = code.isEmpty() ? QStringLiteral("SOAP fault") : QStringLiteral("SOAP fault ") + code;
    throw ESoapFault(text.toStdString());
}

// The text of a property, whose content is text only (CDATA sections,
// references and comments included). An element inside it makes the reply
// malformed: its text cannot be told.
QString ReadPropertyText(QXmlStreamReader& xml, const QString& resultName) {
    // Taken before reading on, since name() follows the current token.
    const QString name = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::EntityReference:
            text += xml.text();  // resolved by the reader; empty when unknown
            break;
        case QXmlStreamReader::StartElement:
            // Fail never returns, so this case does not fall through.
            Fail(QStringLiteral("SOAP reply: markup inside %1 of %2, where text belongs").arg(name, resultName));
        case QXmlStreamReader::EndElement:
            // Nested start elements throw first, so this is the property's own end, and
            // ReadResult's next NextChild moves on to the following sibling.
            return text;
        default:
            break;  // comments, processing instructions
        }
    }
    // Reached only when the reader stops early, as on a parse error, which the caller checks.
    return text;
}

TSoapResult ReadResult(QXmlStreamReader& xml, const QString& resultName) {
    TSoapResult result;
    while (NextChild(xml)) {
        if (xml.namespaceUri() != QLatin1String(DataContractNs)) {
            xml.skipCurrentElement();
            continue;
        }
        const QString name = xml.name().toString();
        // Read before ReadPropertyText, since attributes belong to the start-element token. A
        // repeated property name overwrites the earlier one in TSoapResult.
        const bool nil = IsNil(xml);
        const QString text = ReadPropertyText(xml, resultName);
        result.Set(name, nil ? QString() : text);
    }
    return result;
}

}  // namespace

QByteArray WriteSoapRequest(const QString& operation, const QString& paramName, const QList<TSoapField>& fields) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(Ns(SoapEnvelopeNs), QStringLiteral("s"));
    w.writeStartElement(Ns(SoapEnvelopeNs), QStringLiteral("Envelope"));
    w.writeStartElement(Ns(SoapEnvelopeNs), QStringLiteral("Body"));
    // A declaration goes on the element opened last.
    w.writeStartElement(operation);
    w.writeDefaultNamespace(Ns(ServiceNs));
    if (!paramName.isEmpty()) {
        w.writeStartElement(Ns(ServiceNs), paramName);
        // Declared on the parameter element, so every field beneath it can use the a prefix.
        w.writeNamespace(Ns(DataContractNs), QStringLiteral("a"));
        w.writeNamespace(Ns(XsiNs), QStringLiteral("i"));
    }
    for (const TSoapField& f : fields) {
        w.writeStartElement(Ns(DataContractNs), f.Name);
        // A raw CR would reach the service as LF (XML end-of-line handling).
        const QStringList pieces = f.Text.split(QLatin1Char('\r'));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                w.writeEntityReference(QStringLiteral("#13"));
            w.writeCharacters(pieces[i]);
        }
        w.writeEndElement();
    }
    // Closes every element that is still open.
    w.writeEndDocument();
    return out;
}

TSoapResult ReadSoapReply(const QByteArray& body, const QByteArray& contentType, const QString& operation) {
    QXmlStreamReader xml(DecodeReply(body, contentType));
    // A SOAP 1.2 envelope or a non-envelope root fails here; a parse error is reported in
    // preference to the generic message.
    if (!NextChild(xml) || !Is(xml, SoapEnvelopeNs, "Envelope"))
        Fail(xml.hasError() ? QStringLiteral("SOAP reply: ") + xml.errorString()
                            : QStringLiteral("SOAP reply: no SOAP 1.1 envelope"));
    const QString response = operation + QStringLiteral("Response");
    const QString resultName = operation + QStringLiteral("Result");
    while (NextChild(xml)) {
        if (!Is(xml, SoapEnvelopeNs, "Body")) {
            xml.skipCurrentElement();  // Header
            continue;
        }
        while (NextChild(xml)) {
            // ReadFault always throws ESoapFault.
            if (Is(xml, SoapEnvelopeNs, "Fault"))
                ReadFault(xml);
            if (xml.namespaceUri() != QLatin1String(ServiceNs) || xml.name() != response) {
                xml.skipCurrentElement();
                continue;
            }
            while (NextChild(xml)) {
                if (xml.namespaceUri() == QLatin1String(ServiceNs) && xml.name() == resultName) {
                    if (IsNil(xml))
                        Fail(QStringLiteral("SOAP reply: empty ") + resultName);
                    TSoapResult result = ReadResult(xml, resultName);
                    // A parse error inside the result is reported below instead of returning a
                    // partial result.
                    if (xml.hasError())
                        break;
                    return result;
                }
                xml.skipCurrentElement();
            }
            // Only the first matching Response inside the first Body is examined.
            break;
        }
        break;
    }
    // A reader error takes precedence over the message that no result was found.
    if (xml.hasError())
        Fail(QStringLiteral("SOAP reply: ") + xml.errorString());
    Fail(QStringLiteral("SOAP reply: no ") + resultName);
}

TSoapResult SoapCall(const QString& url, const QString& action, const QString& operation,
                     const QString& paramName, const QList<TSoapField>& fields, const TSoapLimits& limits) {
    platform::HttpRequest request;
    request.url = url;
    request.method = "POST";
    // SOAP 1.1 expects the action as a quoted string.
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", '"' + action.toUtf8() + '"'}};
    request.body = WriteSoapRequest(operation, paramName, fields);
    request.connectTimeoutMs = limits.ConnectTimeoutMs;
    request.totalTimeoutMs = limits.TotalTimeoutMs;
    request.maxBodyBytes = limits.MaxReplyBytes;
    const platform::HttpResponse reply = platform::HttpFetch(request);
    if (!reply.ok)
        Fail(reply.error);
    QByteArray contentType;
    // Header names are compared case-insensitively; if the header repeats, the last one wins.
    for (const auto& [name, value] : reply.headers)
        if (shell::AsciiSameText(QString::fromLatin1(name), QStringLiteral("Content-Type")))
            contentType = value;
    if (reply.status == 200)
        return ReadSoapReply(reply.body, contentType, operation);
    // A fault comes with status 500; its text says more than the status.
    try {
        // Parsed only to surface a fault's text; a valid result here is discarded and still ends
        // in the HTTP error.
        ReadSoapReply(reply.body, contentType, operation);
    } catch (const ESoapFault&) {
        // This catch must come before the ESoapError one, because ESoapFault derives from
        // ESoapError.
        throw;
    } catch (const ESoapError&) {
        // not an envelope: the status is all there is to say
    }
    Fail(QStringLiteral("HTTP error %1").arg(reply.status));
}

}  // namespace stock
