/*
 * Keeps the module's single service session in WCFOptions and lets only one thread at a time use
 * it, through SessionLock(). ConnectService creates a new client with the stored limits and logs
 * in at list entry 0, then entry 1. It accepts the session only when the answer's JSON Code reads
 * "0" and a session id came back. CallService stamps each request with the session id and user id,
 * posts it, and records both the request and the answer. Failures are logged while the lock is
 * held, but the message and Abort() come only after it is released. CallServiceReconnecting logs
 * in again and retries once on rsAccessDeniedEx.
 */
#include "stock/remote/uWCFSession.h"

#include "platform/Ansi.h"
#include "platform/HttpClient.h"
#include "Units/VemoConf.h"
#include "shell/app/uKoxUtils.h"
#include "stock/run/uICError.h"
#include "stock/run/uImportMessage.h"
#include "stock/remote/uStockCalls.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace stock {

TWCFOptions WCFOptions;

namespace {

TSoapLimits& Limits() {
    static TSoapLimits limits;
    return limits;
}

// What ConnectService found, decided under the lock and reported after it.
struct TConnectOutcome {
    QString Message;  // empty: the session is open
};

TConnectOutcome ConnectLocked() {
    // The old client is destroyed before the new one is made, and limits set since the last
    // connect take effect here.
    WCFOptions.ExeBll.reset();
    WCFOptions.ExeBll = std::make_unique<TExecuteBLL>();
    WCFOptions.ExeBll->SetLimits(Limits());
    // TryLogin(1) runs only when entry 0 returned an error text; ConnectFailedTwice is the result
    // only when both fail.
    if (!TryLogin(0).isEmpty() && !TryLogin(1).isEmpty())
        return {QString::fromUtf8(ConnectFailedTwice)};
    const TResponseEntity& response = WCFOptions.ResponseEntity;
    WCFOptions.Session = platform::ToAnsi(response.SessionID);
    WCFOptions.UserID = response.UserID;
    // The envelope's code is not looked at: the JSON "Code" decides.
    const nlohmann::json json = nlohmann::json::parse(response.Result.toStdString(), nullptr, false);
    // The text is parsed with exceptions off, so a malformed answer arrives here as a discarded
    // value instead of a throw.
    if (json.is_discarded())
        return {QString::fromUtf8(ConnectFailed)};
    // A JSON string is taken as is, and null or a missing key gives empty. Any other value gives
    // its dump, so a numeric Code 0 also reads as "0".
    const auto text = [&json](const char* key) -> QString {
        if (!json.is_object() || !json.contains(key))
            return QString();
        const nlohmann::json& v = json[key];
        if (v.is_string())
            return QString::fromStdString(v.get<std::string>());
        return v.is_null() ? QString() : QString::fromStdString(v.dump());
    };
    if (text("Code") != QLatin1String("0")) {
        const QString message = text("Message");
        WriteICError(QString::fromUtf8(SessionLogPrefix) + message);
        return {QString::fromUtf8(ConnectFailed) + QStringLiteral("\r\n") + message};
    }
    if (response.SessionID.trimmed().isEmpty()) {
        WriteICError(QString::fromUtf8(SessionLogPrefix) + QStringLiteral("no session id in the login answer"));
        return {QString::fromUtf8(ConnectFailed)};
    }
    return {};
}

}  // namespace

std::mutex& SessionLock() {
    static std::mutex lock;
    return lock;
}

void SetSessionLimits(const TSoapLimits& limits) {
    std::lock_guard lock(SessionLock());
    Limits() = limits;
}

// Every exception, including the two configuration checks thrown here, becomes the returned text
// and a log line. The address is logged only after the login call returned.
QString TryLogin(int index) {
    try {
        if (!shell::ServerConf)
            throw std::runtime_error("no server lists");
        if (!WCFOptions.ExeBll)
            throw std::runtime_error("no client");
        units::TServerCollection* list = shell::ServerConf->VemoWcfServiceHostCollection();
        list->SetServer(index);
        const QString address = list->GetServerURL();
        WCFOptions.ExeBll->SetAddress(address);
        const TResponseEntity response = WCFOptions.ExeBll->Login(units::ShareText(shell::ShareUserInfo.UserName),
                                                                  units::ShareText(shell::ShareUserInfo.UserPass));
        WCFOptions.ResponseEntity = response;
        WriteICError(QString::fromUtf8(AddressLogPrefix) + address);
        return QString();
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        WriteICError(QString::fromUtf8(SessionLogPrefix) + message);
        return message;
    }
}

void ConnectService() {
    TConnectOutcome outcome;
    {
        std::lock_guard lock(SessionLock());
        try {
            outcome = ConnectLocked();
        } catch (const std::exception& e) {
            WriteICError(QString::fromUtf8(SessionLogPrefix) + QString::fromUtf8(e.what()));
            outcome = {QString::fromUtf8(ConnectFailed)};
        }
        if (!outcome.Message.isEmpty()) {
            // No half-open session stays behind.
            WCFOptions.Session.clear();
            WCFOptions.UserID = 0;
        }
    }
    if (!outcome.Message.isEmpty()) {
        // A worker asked to stop ends without telling the user of it.
        if (platform::HttpStopRequested())
            throw TRunStopped();
        SendImportMessage(outcome.Message);
        Abort();
    }
}

TResponseEntity CallService(const TRequestEntity& request, TDataType dataType) {
    TResponseEntity response;
    std::optional<QString> failure;
    bool stopped = false;
    {
        std::lock_guard lock(SessionLock());
        // A copy, so the caller's request stays unchanged. The session fields are filled under the
        // same lock as the send, so a reconnect on another thread cannot swap them in between.
        TRequestEntity own = request;
        own.SessionID = platform::FromAnsi(WCFOptions.Session);
        own.UserID = WCFOptions.UserID;
        WCFOptions.RequestEntity = own;
        if (!WCFOptions.ExeBll) {
            failure = QStringLiteral("Code:1 no session");
        } else {
            WCFOptions.ExeBll->SetDataType(dataType);
            response = WCFOptions.ExeBll->Post(own);
            WCFOptions.ResponseEntity = response;
            // Only rsError counts as a failure; every other code, rsAccessDeniedEx among them, is
            // returned to the caller.
            if (response.Code == rsError)
                failure = QStringLiteral("Code:%1 ").arg(int(response.Code)) + response.Msg;
        }
        // The call was aborted because its worker is asked to stop.
        stopped = failure && platform::HttpStopRequested();
        if (failure && !stopped)
            WriteICError(*failure);
    }
    if (stopped)
        throw TRunStopped();
    if (failure) {
        SendImportMessage(QString::fromUtf8(CallFailed));
        Abort();
    }
    return response;
}

TResponseEntity CallService(const TBLLCall& call) { return CallService(call.Request, call.DataType); }

// makeCall is run again for the retry, because a call built before the new login carries the old
// session's user id.
TResponseEntity CallServiceReconnecting(const std::function<TBLLCall()>& makeCall) {
    const TResponseEntity first = CallService(makeCall());
    if (first.Code != rsAccessDeniedEx)
        return first;
    ConnectService();
    return CallService(makeCall());
}

std::int32_t SessionUserID() {
    std::lock_guard lock(SessionLock());
    return WCFOptions.UserID;
}

}  // namespace stock
