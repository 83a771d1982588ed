#pragma once
// SOAP 1.1 over HTTP POST, document/literal, as a WCF service host speaks
// it: one operation element in the service's namespace, one parameter
// element whose properties lie in the data-contract namespace, and the
// reply's "<Operation>Response/<Operation>Result" read by namespace and
// local name, whatever prefixes the server chose.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstddef>
#include <stdexcept>

namespace stock {

inline constexpr const char* SoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* ServiceNs = "http://tempuri.org/";
inline constexpr const char* DataContractNs = "http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model";
inline constexpr const char* XsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Every failure of an exchange: transport, HTTP status, fault, malformed reply.
class ESoapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A SOAP fault; its message is the fault's text.
class ESoapFault : public ESoapError {
public:
    using ESoapError::ESoapError;
};

struct TSoapLimits {
    int ConnectTimeoutMs = 10000;
    int TotalTimeoutMs = 120000;               // a block upload of a slow line takes long
    std::size_t MaxReplyBytes = 64u << 20;     // the HTTP body
    std::size_t MaxResultBytes = 256u << 20;   // a decompressed binary result
};

// One property that is written: element name (in the data-contract
// namespace) and its text.
struct TSoapField {
    QString Name;
    QString Text;
};

// The properties of a reply's result element, by local name; a nil
// property reads as an empty text.
class TSoapResult {
public:
    bool Has(const QString& name) const { return FFields.contains(name); }
    QString Text(const QString& name) const { return FFields.value(name); }
    void Set(const QString& name, const QString& text) { FFields.insert(name, text); }

private:
    QHash<QString, QString> FFields;
};

// The envelope of one operation with one parameter.
QByteArray WriteSoapRequest(const QString& operation, const QString& paramName, const QList<TSoapField>& fields);

// The result of "<operation>Response". contentType is the reply's header
// (its charset, when given, decides the decoding). Throws ESoapError with
// the fault's text for a SOAP fault.
TSoapResult ReadSoapReply(const QByteArray& body, const QByteArray& contentType, const QString& operation);

// Posts the envelope to url with the action and reads the reply. Throws
// ESoapError.
TSoapResult SoapCall(const QString& url, const QString& action, const QString& operation,
                     const QString& paramName, const QList<TSoapField>& fields, const TSoapLimits& limits);

}  // namespace stock
