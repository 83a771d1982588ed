/*
 * Binary-mode counterpart of the adapter proxy. Call sends a RequestEntityEx through SoapCall to
 * the AdapterEx URL. ReadResponseResultEx reads the shared header fields, then base64-decodes
 * Result into bytes.
 */
#include "stock/remote/AdapterEX.h"

namespace stock {

ResponseResultEx ReadResponseResultEx(const TSoapResult& soap) {
    ResponseResultEx out;
    ReadResponseHeader(soap, out);
    // xs:base64Binary may be folded over lines.
    QByteArray text = soap.Text(QStringLiteral("Result")).toLatin1();
    // Whitespace is stripped first because strict decoding would reject a folded value, so
    // "AB\r\nCD" is decoded as "ABCD".
    text.replace(' ', "").replace('\t', "").replace('\r', "").replace('\n', "");
    // With AbortOnBase64DecodingErrors, any invalid character fails the decode instead of being
    // skipped.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw ESoapError("SOAP reply: Result is not base64");
    out.Result = *decoded;
    return out;
}

IAdapterEx::IAdapterEx(const QString& address, const TSoapLimits& limits)
    : FUrl(address + QLatin1String(AdapterExPath)), FLimits(limits) {}

ResponseResultEx IAdapterEx::Call(const RequestEntityEx& requestParam) {
    return ReadResponseResultEx(SoapCall(FUrl, SoapAction(IAdapterExName, "Call"), QStringLiteral("Call"),
                                         QStringLiteral("requestParam"), requestParam.SpecifiedFields(), FLimits));
}

IAdapterEx GetIAdapterEx(const QString& address, const TSoapLimits& limits) { return IAdapterEx(address, limits); }

}  // namespace stock
