#pragma once
// Keep-alive of the user's platform login and the online state of the
// platform's service account: the requests and the reading of their replies.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace shell {

class TURLOpenThread;

inline constexpr char KeepAliveQuery[] = "?u=%1&rnd=%2";
inline constexpr char OnlineStateQuery[] = "?act=online&uid=%1&r=%2";
// The one account whose online state the button shows.
inline constexpr std::int32_t VemoOnlineUserID = 12949;
// Handed to the instant-messaging client, which owns the scheme.
inline constexpr char VemoOnlineLink[] = "tarsk://?uid=12949&uname=uname&entuid=12949&roid=0";
// Well below the five minutes between two requests, so that unanswered
// requests never pile up.
inline constexpr int RequestConnectTimeoutMs = 10000;
inline constexpr int RequestTotalTimeoutMs = 30000;

// Reply members.
inline constexpr char KeepAliveCodeMember[] = "code";
inline constexpr char OnlineUserIdMember[] = "UserID";
inline constexpr char OnlineMember[] = "Online";

// 0 <= n < 2147483647.
std::int32_t RandomRequestNumber();
QString KeepAliveRequestUrl(const QString& base, std::int32_t userId, std::int32_t rnd);
QString OnlineStateRequestUrl(const QString& base, std::int32_t rnd);

// The integer value of a member of a JSON object: a whole number, a
// number with a fraction (cut toward zero) or a text holding a decimal
// whole number. Nothing when the reply is no object or the member is
// missing or of another kind.
std::optional<std::int64_t> ReadJsonInteger(const QByteArray& reply, const char* member);

// True when the keep-alive reply reports a change ("code" not 0); a missing
// code and a reply that is not a JSON object report none.
bool KeepAliveReportsChange(const QByteArray& reply);

enum class TOnlineReply { Unchanged, Online, Offline };
// Only a reply about the service account decides; "Online" 1 is online,
// every other value (missing included) offline.
TOnlineReply ReadOnlineStateReply(const QByteArray& reply);

// The two requests of the main window, each in a URL download thread of its
// own, with their handlers on the window thread.
class TKeepAlive : public QObject {
    Q_OBJECT
public:
    explicit TKeepAlive(QObject* parent = nullptr);

    // Read at every request.
    std::function<QString()> KeepAliveURL;
    std::function<QString()> VemoOnlineURL;
    std::function<std::int32_t()> UserID;
    // A keep-alive reply reported a change: ask the main client for the rights.
    std::function<void()> OnRightsChanged;
    // Every online-state outcome; a failed request counts as offline.
    std::function<void(TOnlineReply state)> OnOnlineState;

    // Nothing when the service has no address.
    void RequestKeepAlive();
    void RequestOnlineState();

    // For tests: the limits of the requests made from now on.
    void SetTimeouts(int connectMs, int totalMs);

private:
    void KeepAliveDone(TURLOpenThread* Sender);
    void KeepAliveFailed(TURLOpenThread* Sender, std::int32_t Reason);
    void OnlineStateDone(TURLOpenThread* Sender);
    void OnlineStateFailed(TURLOpenThread* Sender, std::int32_t Reason);
    void Request(const QString& url, bool keepAlive);

    int FConnectTimeoutMs = RequestConnectTimeoutMs;
    int FTotalTimeoutMs = RequestTotalTimeoutMs;
};

}  // namespace shell
