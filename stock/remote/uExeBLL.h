#pragma once
// The client of the remote calls: one login, and one generic call in text
// or binary mode. Holds no lock; the session of the stock upload
// serialises its use.
#include "stock/remote/uBLLComm.h"
#include "stock/remote/uSoap.h"

#include <QString>
#include <functional>
#include <stdexcept>

namespace stock {

// Raised by Login with the failure's message.
class ELoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TExecuteBLL {
public:
    TExecuteBLL() = default;
    virtual ~TExecuteBLL() = default;

    // One login call; Response holds the reply whatever its code. Throws
    // ELoginError when the exchange fails. SessionID is left as it is.
    TResponseEntity Login(const QString& userName, const QString& password);
    // One call in the mode of DataType. Never throws: a failed exchange
    // comes back as rsError with the reason in Msg.
    TResponseEntity Post(const TRequestEntity& request) noexcept;

    const TRequestEntity& Request() const { return FRequest; }
    // Copies the request, with empty assembly names filled with the defaults.
    void SetRequest(const TRequestEntity& request) { FRequest = WithDefaultAssemblies(request); }
    const TResponseEntity& Response() const { return FResponse; }
    const QString& Address() const { return FAddress; }
    void SetAddress(const QString& address) { FAddress = address; }
    const QString& SessionID() const { return FSessionID; }
    void SetSessionID(const QString& id) { FSessionID = id; }
    const QString& UserName() const { return FUserName; }
    void SetUserName(const QString& name) { FUserName = name; }
    TDataType DataType() const { return FDataType; }
    void SetDataType(TDataType type) { FDataType = type; }

    // Whether the last Post got a reply envelope from the service (whatever
    // its code), as opposed to failing on the way.
    bool ExchangeDone() const { return FExchangeDone; }

    const TSoapLimits& Limits() const { return FLimits; }
    void SetLimits(const TSoapLimits& limits) { FLimits = limits; }

private:
    TResponseEntity PostOnce(const TRequestEntity& request);

    TResponseEntity FResponse;
    TRequestEntity FRequest;
    QString FAddress;
    QString FSessionID;
    QString FUserName;
    TDataType FDataType = dtString;
    TSoapLimits FLimits;
    bool FExchangeDone = false;
};

}  // namespace stock
