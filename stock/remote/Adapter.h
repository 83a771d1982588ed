#pragma once
// The text-mode service "/KezApi/Adapter.svc": its data contracts and a
// proxy of its interface.
#include "stock/remote/uSoap.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace stock {

inline constexpr const char* AdapterPath = "/KezApi/Adapter.svc";
inline constexpr const char* IAdapterName = "IAdapter";

// A data contract: properties in element order, each written only once its
// setter has marked it specified.
class TRemotable {
public:
    QList<TSoapField> SpecifiedFields() const;

protected:
    explicit TRemotable(QStringList names);
    void SetProperty(int index, const QString& text);

private:
    QStringList FNames;
    QList<std::optional<QString>> FValues;
};

class RequestEntity : public TRemotable {
public:
    RequestEntity();
    void SetFunAssemblyName(const QString& v) { SetProperty(FunAssemblyName, v); }
    void SetFunClassName(const QString& v) { SetProperty(FunClassName, v); }
    void SetFunMethodName(const QString& v) { SetProperty(FunMethodName, v); }
    void SetParamAssemblyName(const QString& v) { SetProperty(ParamAssemblyName, v); }
    void SetParamClassName(const QString& v) { SetProperty(ParamClassName, v); }
    void SetParamData(const QString& v) { SetProperty(ParamData, v); }
    void SetParamType(const QString& v) { SetProperty(ParamType, v); }
    void SetSessionID(const QString& v) { SetProperty(SessionID, v); }
    void SetUserID(std::int32_t v) { SetProperty(UserID, QString::number(v)); }

protected:
    enum TProperty {
        FunAssemblyName, FunClassName, FunMethodName, ParamAssemblyName, ParamClassName,
        ParamData, ParamType, SessionID, UserID
    };
};

class LoginParam : public TRemotable {
public:
    LoginParam();
    void SetPassword(const QString& v) { SetProperty(0, v); }
    void SetUserName(const QString& v) { SetProperty(1, v); }
};

class LoginExParam : public TRemotable {
public:
    LoginExParam();
    void SetVemoRnd(const QString& v) { SetProperty(0, v); }
    void SetRequestTime(std::int64_t v) { SetProperty(1, QString::number(v)); }
    void SetUserGUID(const QString& v) { SetProperty(2, v); }
    void SetUserID(std::int32_t v) { SetProperty(3, QString::number(v)); }
    void Setkey(const QString& v) { SetProperty(4, v); }
};

// LogoutParam and KeepAliveParam carry the same two properties.
class TSessionParam : public TRemotable {
public:
    TSessionParam();
    void SetSessionID(const QString& v) { SetProperty(0, v); }
    void SetUserID(std::int32_t v) { SetProperty(1, QString::number(v)); }
};
using LogoutParam = TSessionParam;
using KeepAliveParam = TSessionParam;

// ResponseResult (text result) and ResponseResultEx (bytes).
template <typename TResult>
struct TResponseResultT {
    std::int32_t Code = 0;
    QString Message_;  // "Message" on the wire
    TResult Result;
    QString ResultType;
    QString SessionID;
    std::int32_t UserID = 0;
};
using ResponseResult = TResponseResultT<QString>;

// The reply's properties; absent ones keep their defaults, as a data
// contract reads them. Throws ESoapError for an integer that is none.
ResponseResult ReadResponseResult(const TSoapResult& soap);

// A proxy of the service at address + "/KezApi/Adapter.svc". Each
// operation is one HTTP exchange and throws ESoapError when it fails.
class IAdapter {
public:
    IAdapter(const QString& address, const TSoapLimits& limits);
    ResponseResult Call(const RequestEntity& requestParam);
    ResponseResult Login(const LoginParam& loginParam);
    ResponseResult LoginEX(const LoginExParam& loginParam);
    ResponseResult Logout(const LogoutParam& logoutParam);
    ResponseResult KeepAlive(const KeepAliveParam& keepAliveParam);
    const QString& Url() const { return FUrl; }

private:
    ResponseResult Invoke(const char* operation, const char* paramName, const TRemotable& param);
    QString FUrl;
    TSoapLimits FLimits;
};

IAdapter GetIAdapter(const QString& address, const TSoapLimits& limits = {});

// "http://tempuri.org/" + interface + "/" + operation.
QString SoapAction(const char* interfaceName, const char* operation);
// Common to both results: Code, Message, ResultType, SessionID, UserID.
template <typename TResult>
void ReadResponseHeader(const TSoapResult& soap, TResponseResultT<TResult>& out);
std::int32_t ReadSoapInt(const TSoapResult& soap, const char* name);

template <typename TResult>
void ReadResponseHeader(const TSoapResult& soap, TResponseResultT<TResult>& out) {
    out.Code = ReadSoapInt(soap, "Code");
    out.Message_ = soap.Text(QStringLiteral("Message"));
    out.ResultType = soap.Text(QStringLiteral("ResultType"));
    out.SessionID = soap.Text(QStringLiteral("SessionID"));
    out.UserID = ReadSoapInt(soap, "UserID");
}

}  // namespace stock
