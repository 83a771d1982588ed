/*
 * Builds SOAP requests for the text-mode adapter service and reads its replies. Each parameter
 * class passes its fixed element names to TRemotable, and its setters fill optional values by
 * index. SpecifiedFields then yields only the values that were set, in name order. Every IAdapter
 * operation goes through Invoke, which builds the SOAP action and hands the fields, the stored URL
 * and the limits to SoapCall. The reply becomes a ResponseResult through ReadResponseHeader plus
 * the Result text.
 */
#include "stock/remote/Adapter.h"

namespace stock {

// FValues starts with one empty optional per name, so indexes into both lists line up; this needs
// FNames initialised first, which its earlier declaration ensures.
TRemotable::TRemotable(QStringList names) : FNames(std::move(names)), FValues(FNames.size()) {}

// There is no bounds check, so the index must be below the name count; setting the same index
// again overwrites the earlier text.
void TRemotable::SetProperty(int index, const QString& text) { FValues[index] = text; }

QList<TSoapField> TRemotable::SpecifiedFields() const {
    QList<TSoapField> fields;
    for (qsizetype i = 0; i < FNames.size(); ++i)
        if (FValues[i])
            fields.append({FNames[i], *FValues[i]});
    return fields;
}

RequestEntity::RequestEntity()
    : TRemotable({QStringLiteral("FunAssemblyName"), QStringLiteral("FunClassName"), QStringLiteral("FunMethodName"),
                  QStringLiteral("ParamAssemblyName"), QStringLiteral("ParamClassName"), QStringLiteral("ParamData"),
                  QStringLiteral("ParamType"), QStringLiteral("SessionID"), QStringLiteral("UserID")}) {}

LoginParam::LoginParam() : TRemotable({QStringLiteral("Password"), QStringLiteral("UserName")}) {}

LoginExParam::LoginExParam()
    : TRemotable({QStringLiteral("VemoRnd"), QStringLiteral("RequestTime"), QStringLiteral("UserGUID"),
                  QStringLiteral("UserID"), QStringLiteral("key")}) {}

TSessionParam::TSessionParam() : TRemotable({QStringLiteral("SessionID"), QStringLiteral("UserID")}) {}

// A missing element gives 0, the field's default; text that is present but not a 32-bit number
// throws. For example " 12 " gives 12, while "abc" or "3000000000" throws.
std::int32_t ReadSoapInt(const TSoapResult& soap, const char* name) {
    const QString key = QLatin1String(name);
    if (!soap.Has(key))
        return 0;
    bool ok = false;
    const int value = soap.Text(key).trimmed().toInt(&ok);
    if (!ok)
        throw ESoapError(std::string("SOAP reply: ") + name + " is not a 32-bit integer");
    return value;
}

ResponseResult ReadResponseResult(const TSoapResult& soap) {
    ResponseResult out;
    ReadResponseHeader(soap, out);
    out.Result = soap.Text(QStringLiteral("Result"));
    return out;
}

QString SoapAction(const char* interfaceName, const char* operation) {
    // For example, ("IAdapter", "Login") gives ServiceNs followed by "IAdapter/Login".
    return QLatin1String(ServiceNs) + QLatin1String(interfaceName) + QLatin1Char('/') + QLatin1String(operation);
}

// The address is joined as given, so one ending in '/' yields "//KezApi/Adapter.svc".
IAdapter::IAdapter(const QString& address, const TSoapLimits& limits)
    : FUrl(address + QLatin1String(AdapterPath)), FLimits(limits) {}

ResponseResult IAdapter::Invoke(const char* operation, const char* paramName, const TRemotable& param) {
    // The operation name goes both into the SOAP action and as its own argument to SoapCall,
    // alongside paramName and only the set fields.
    return ReadResponseResult(SoapCall(FUrl, SoapAction(IAdapterName, operation), QLatin1String(operation),
                                       QLatin1String(paramName), param.SpecifiedFields(), FLimits));
}

// Parameter element names differ per operation; LoginEX reuses "loginParam".
ResponseResult IAdapter::Call(const RequestEntity& requestParam) { return Invoke("Call", "requestParam", requestParam); }
ResponseResult IAdapter::Login(const LoginParam& loginParam) { return Invoke("Login", "loginParam", loginParam); }
ResponseResult IAdapter::LoginEX(const LoginExParam& loginParam) { return Invoke("LoginEX", "loginParam", loginParam); }
ResponseResult IAdapter::Logout(const LogoutParam& logoutParam) { return Invoke("Logout", "logoutParam", logoutParam); }
ResponseResult IAdapter::KeepAlive(const KeepAliveParam& keepAliveParam) {
    return Invoke("KeepAlive", "keepAliveParam", keepAliveParam);
}

IAdapter GetIAdapter(const QString& address, const TSoapLimits& limits) { return IAdapter(address, limits); }

}  // namespace stock
