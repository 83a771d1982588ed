#pragma once
// The binary-mode service "/KezApi/AdapterEx.svc": the parameter and the
// result travel as byte arrays (base64 on the wire).
#include "stock/remote/Adapter.h"

namespace stock {

inline constexpr const char* AdapterExPath = "/KezApi/AdapterEx.svc";
inline constexpr const char* IAdapterExName = "IAdapterEx";

class RequestEntityEx : public RequestEntity {
public:
    void SetParamData(const QByteArray& v) { SetProperty(ParamData, QString::fromLatin1(v.toBase64())); }
};

using ResponseResultEx = TResponseResultT<QByteArray>;

// Throws ESoapError when "Result" is not base64.
ResponseResultEx ReadResponseResultEx(const TSoapResult& soap);

class IAdapterEx {
public:
    IAdapterEx(const QString& address, const TSoapLimits& limits);
    ResponseResultEx Call(const RequestEntityEx& requestParam);

private:
    QString FUrl;
    TSoapLimits FLimits;
};

IAdapterEx GetIAdapterEx(const QString& address, const TSoapLimits& limits = {});

}  // namespace stock
