/*
 * Builds the keep-alive and online-state request URLs with a random number, runs each request in a
 * URL download thread parented to the TKeepAlive object, and reads the JSON replies. A keep-alive
 * reply becomes a change flag passed to OnRightsChanged; an online-state reply or failure becomes
 * a TOnlineReply passed to OnOnlineState. The addresses and user id come from callbacks read at
 * each request, and a blank address means no request.
 */
#include "shell/modules/uKeepAlive.h"

#include "shell/web/uURLOpenThread.h"

#include <QRandomGenerator>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace shell {

namespace {

constexpr std::int32_t RandomBound = 2147483647;

// 3.9 gives 3 and -3.9 gives -3; the 9.2e18 bound keeps the cut value inside int64. "42" gives 42,
// while "4.2", booleans, arrays and null give nothing.
std::optional<std::int64_t> IntegerOf(const nlohmann::json& value) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return std::nullopt;
        return std::int64_t(std::trunc(d));
    }
    if (value.is_string()) {
        bool ok = false;
        const std::int64_t n = QString::fromStdString(value.get<std::string>()).toLongLong(&ok, 10);
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::int32_t RandomRequestNumber() { return std::int32_t(QRandomGenerator::global()->bounded(RandomBound)); }

QString KeepAliveRequestUrl(const QString& base, std::int32_t userId, std::int32_t rnd) {
    // %1 takes the user id and %2 the random number: user 7 and number 123 give the base followed
    // by "?u=7&rnd=123".
    return base + QString::fromLatin1(KeepAliveQuery).arg(userId).arg(rnd);
}

QString OnlineStateRequestUrl(const QString& base, std::int32_t rnd) {
    return base + QString::fromLatin1(OnlineStateQuery).arg(VemoOnlineUserID).arg(rnd);
}

std::optional<std::int64_t> ReadJsonInteger(const QByteArray& reply, const char* member) {
    // With exceptions off, malformed text yields a discarded value that is no object, so the
    // function returns nothing instead of throwing.
    const nlohmann::json doc = nlohmann::json::parse(reply.constData(), reply.constData() + reply.size(), nullptr,
                                                     /*allow_exceptions=*/false);
    if (!doc.is_object())
        return std::nullopt;
    const auto it = doc.find(member);
    if (it == doc.end())
        return std::nullopt;
    return IntegerOf(*it);
}

bool KeepAliveReportsChange(const QByteArray& reply) {
    return ReadJsonInteger(reply, KeepAliveCodeMember).value_or(0) != 0;
}

TOnlineReply ReadOnlineStateReply(const QByteArray& reply) {
    // A missing or different UserID gives nothing or another number, which differs from the
    // account, so the reply counts as Unchanged. Online as 1, "1" or 1.5 counts as online.
    if (ReadJsonInteger(reply, OnlineUserIdMember) != std::optional<std::int64_t>(VemoOnlineUserID))
        return TOnlineReply::Unchanged;
    return ReadJsonInteger(reply, OnlineMember) == std::optional<std::int64_t>(1) ? TOnlineReply::Online
                                                                                  : TOnlineReply::Offline;
}

TKeepAlive::TKeepAlive(QObject* parent) : QObject(parent) {}

void TKeepAlive::SetTimeouts(int connectMs, int totalMs) {
    FConnectTimeoutMs = connectMs;
    FTotalTimeoutMs = totalMs;
}

void TKeepAlive::RequestKeepAlive() {
    const QString base = KeepAliveURL ? KeepAliveURL() : QString();
    if (base.trimmed().isEmpty())
        return;  // no service configured
    // Without a UserID callback the user id sent is 0.
    Request(KeepAliveRequestUrl(base, UserID ? UserID() : 0, RandomRequestNumber()), true);
}

void TKeepAlive::RequestOnlineState() {
    const QString base = VemoOnlineURL ? VemoOnlineURL() : QString();
    if (base.trimmed().isEmpty())
        return;
    Request(OnlineStateRequestUrl(base, RandomRequestNumber()), false);
}

void TKeepAlive::Request(const QString& url, bool keepAlive) {
    // A child of this object: the handlers never outlive it.
    auto* thread = keepAlive
        ? new TURLOpenThread(
              url, {}, [this](TURLOpenThread* s) { KeepAliveDone(s); },
              [this](TURLOpenThread* s, std::int32_t r) { KeepAliveFailed(s, r); }, true, this)
        : new TURLOpenThread(
              url, {}, [this](TURLOpenThread* s) { OnlineStateDone(s); },
              [this](TURLOpenThread* s, std::int32_t r) { OnlineStateFailed(s, r); }, true, this);
    // The limits are copied into each thread when it is made, so SetTimeouts affects only later
    // requests.
    thread->SetTimeouts(FConnectTimeoutMs, FTotalTimeoutMs);
    thread->Start();
}

void TKeepAlive::KeepAliveDone(TURLOpenThread* Sender) {
    if (KeepAliveReportsChange(Sender->Stream()) && OnRightsChanged)
        OnRightsChanged();
}

// A failed keep-alive is dropped; the window's timer makes the next one.
void TKeepAlive::KeepAliveFailed(TURLOpenThread*, std::int32_t) {}

void TKeepAlive::OnlineStateDone(TURLOpenThread* Sender) {
    if (OnOnlineState)
        OnOnlineState(ReadOnlineStateReply(Sender->Stream()));
}

void TKeepAlive::OnlineStateFailed(TURLOpenThread*, std::int32_t) {
    if (OnOnlineState)
        OnOnlineState(TOnlineReply::Offline);
}

}  // namespace shell
