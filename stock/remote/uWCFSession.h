#pragma once
// The stock upload's one session with the platform's services, and the
// wrapper through which every business call goes, one at a time.
#include "stock/remote/uBLLComm.h"
#include "stock/remote/uExeBLL.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

namespace stock {

inline constexpr const char* ConnectFailedTwice = "服务连接失败,请确定网络是否连接!!";
inline constexpr const char* ConnectFailed = "服务连接失败,请确定网络是否连接!";
inline constexpr const char* CallFailed = "程序执行错误，请确认网络是否连接或是网络异常!";
inline constexpr const char* AddressLogPrefix = "地址 : ";
inline constexpr const char* SessionLogPrefix = "取 Session : ";

struct TWCFOptions {
    QByteArray Session;  // in the ANSI code page
    std::int32_t UserID = 0;
    std::unique_ptr<TExecuteBLL> ExeBll;
    TRequestEntity RequestEntity;    // the last request sent
    TResponseEntity ResponseEntity;  // the last answer
};

// The session. Read or change it only while holding SessionLock().
extern TWCFOptions WCFOptions;
std::mutex& SessionLock();

// Time-outs and size caps of every later session's client.
void SetSessionLimits(const TSoapLimits& limits);

// One login against entry index of the WCF service-host list of
// shell::ServerConf with the user and password of shell::ShareUserInfo.
// Returns the error text, empty on success. Call it with SessionLock() held.
QString TryLogin(int index);

// Opens the session: a new client, login at entry 0, then entry 1; stores
// the session id and user id. On failure shows the message (after
// releasing the lock) and throws EAbortSilent. A login that yields no
// session id fails like one whose JSON "Code" is not "0".
void ConnectService();

// A call and the data type it travels in.
struct TBLLCall {
    TRequestEntity Request;
    TDataType DataType = dtString;
};

// Sends the request with the session's id and user id in that mode and
// stores the answer as the session's current response. An rsError answer
// (or no session at all) logs "Code:N msg", shows the call-failed message
// and throws EAbortSilent; every other code is returned (Result is empty
// unless Code is 0). A call that fails because the calling worker is asked
// to stop (platform::HttpStopScope) throws TRunStopped, without a message.
TResponseEntity CallService(const TRequestEntity& request, TDataType dataType);
TResponseEntity CallService(const TBLLCall& call);

// CallService, and when the answer is rsAccessDeniedEx (the session has
// expired), ConnectService and the call once more, made anew: a call
// carries the session's user.
TResponseEntity CallServiceReconnecting(const std::function<TBLLCall()>& makeCall);

// The session's user id ("I" of the calls).
std::int32_t SessionUserID();

}  // namespace stock
