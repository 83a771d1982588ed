/*
 * Registers the simulated Kox web service on a Server. It adds a keep-alive and an online-status
 * endpoint whose answers and delays come from shared options, a cookie-based session group, and
 * the /__sim/kox route that changes those options while the server runs. Every handler captures
 * the same KoxState through a shared_ptr and guards it with its mutex. Handlers copy what they
 * need under the lock and stall after releasing it, so a stalled request never blocks the control
 * route.
 */
#include "KoxRoutes.h"

#include "Server.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform_sim {

namespace {

struct KoxState {
    std::mutex mutex;
    KoxServiceOptions options;
    std::set<std::string> sessions;  // issued by the session page
    // Source of session tokens "s1", "s2" and so on. Issued tokens stay in sessions for the life
    // of the server.
    unsigned long nextSession = 1;
};

constexpr char kSessionCookie[] = "KezSession";

// The value of a cookie in the request's Cookie headers.
std::string CookieValue(const httplib::Request& req, const std::string& name) {
    // A request may carry several Cookie headers, and each one is searched in turn.
    const auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        std::string rest = it->second;
        while (!rest.empty()) {
            // Splits on ';' and strips leading spaces. For "a=1; KezSession=s3", the second pair
            // yields "s3".
            const std::size_t end = rest.find(';');
            std::string pair = rest.substr(0, end);
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
            pair.erase(0, pair.find_first_not_of(' '));
            // Matches the name together with '=', so a cookie named KezSessionX is not taken for
            // KezSession.
            if (pair.compare(0, name.size() + 1, name + "=") == 0)
                return pair.substr(name.size() + 1);
        }
    }
    // An absent cookie gives an empty string, which never equals an issued token because tokens
    // start with "s".
    return {};
}

bool Stall(Server& server, long ms, httplib::Response& res) {
    // Zero or negative means no delay.
    if (ms <= 0)
        return true;
    // Any delay is capped at kMaxStallMs.
    if (server.SleepUnlessStopped(std::chrono::milliseconds(std::min(ms, kMaxStallMs))))
        return true;
    // A stall cut short by SleepUnlessStopped answers 503, and the caller then skips the normal
    // body.
    res.status = 503;
    return false;
}

}  // namespace

void AddKoxRoutes(Server& server, const KoxServiceOptions& options) {
    // The shared_ptr keeps the state alive as long as any registered handler holds a copy.
    auto state = std::make_shared<KoxState>();
    state->options = options;

    server.Route(Server::Method::Get, "/kox/keepalive.aspx", [&server, state](const httplib::Request& req,
                                                                               httplib::Response& res) {
        long code = 0;
        long stall = 0;
        {
            std::lock_guard lock(state->mutex);
            // Read under the lock, so a concurrent /__sim/kox update is seen either whole or not
            // at all.
            code = state->options.keepAliveCode;
            stall = state->options.keepAliveStallMs;
        }
        long user = 0;
        // u must parse as a number, but its value does not affect the answer.
        if (!DecimalParam(req, "u", &user)) {
            res.status = 400;
            res.set_content("missing u\n", "text/plain");
            return;
        }
        // The stall comes after validation, so a malformed request is refused at once.
        if (!Stall(server, stall, res))
            return;
        res.set_content("{\"code\":" + std::to_string(code) + "}", "application/json");
    });

    server.Route(Server::Method::Get, "/kox/online.aspx", [&server, state](const httplib::Request& req,
                                                                            httplib::Response& res) {
        // The whole options struct is copied, so the answer uses one consistent snapshot.
        KoxServiceOptions o;
        {
            std::lock_guard lock(state->mutex);
            o = state->options;
        }
        long asked = 0;
        // The request needs act=online and a numeric uid; otherwise it gets 400.
        if (req.get_param_value("act") != "online" || !DecimalParam(req, "uid", &asked)) {
            res.status = 400;
            res.set_content("bad online request\n", "text/plain");
            return;
        }
        if (!Stall(server, o.onlineStallMs, res))
            return;
        // A negative onlineUserId echoes the asked id. With uid=42 and onlineUserId -1 the answer
        // is {"UserID":42,"Online":N}.
        const long user = o.onlineUserId < 0 ? asked : o.onlineUserId;
        res.set_content("{\"UserID\":" + std::to_string(user) + ",\"Online\":" + std::to_string(o.online) + "}",
                        "application/json");
    });

    // The platform's web session: a page that opens one with a cookie, a
    // keep-alive that answers only inside a session, and the same keep-alive
    // behind a redirect.
    server.Route(Server::Method::Get, "/kox/session/start.htm", [state](const httplib::Request&,
                                                                         httplib::Response& res) {
        std::string token;
        {
            std::lock_guard lock(state->mutex);
            // Token creation and insertion happen under the lock, so concurrent page loads never
            // share a token.
            token = "s" + std::to_string(state->nextSession++);
            state->sessions.insert(token);
        }
        // Path=/ makes the browser send the cookie to the session keep-alive and to the redirect
        // route as well.
        res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly");
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>session</title></head>"
                        "<body>session opened</body></html>",
                        "text/html; charset=utf-8");
    });
    server.Route(Server::Method::Get, "/kox/session/keepalive.aspx", [state](const httplib::Request& req,
                                                                              httplib::Response& res) {
        long user = 0;
        if (!DecimalParam(req, "u", &user)) {
            res.status = 400;
            res.set_content("missing u\n", "text/plain");
            return;
        }
        // Unlike the plain keep-alive, this route has no stall; it only checks the session.
        bool known = false;
        long code = 0;
        {
            std::lock_guard lock(state->mutex);
            known = state->sessions.count(CookieValue(req, kSessionCookie)) > 0;
            code = state->options.keepAliveCode;
        }
        // An unknown or missing session gets 403 before any code is sent.
        if (!known) {
            res.status = 403;
            res.set_content("no session\n", "text/plain");
            return;
        }
        res.set_content("{\"code\":" + std::to_string(code) + "}", "application/json");
    });
    server.Route(Server::Method::Get, "/kox/session/moved.aspx", [](const httplib::Request& req,
                                                                     httplib::Response& res) {
        std::string target = "/kox/session/keepalive.aspx";
        const std::size_t query = req.target.find('?');
        // The original query is carried over, so moved.aspx?u=7 redirects to keepalive.aspx?u=7
        // and u survives.
        if (query != std::string::npos)
            target += req.target.substr(query);
        res.set_redirect(target, 302);
    });

    // Switches while running: every given value replaces the current one.
    server.Route(Server::Method::Get, "/__sim/kox", [state](const httplib::Request& req, httplib::Response& res) {
        // The lock is held for the whole update and echo, so the reply shows the values that
        // actually took effect.
        std::lock_guard lock(state->mutex);
        KoxServiceOptions& o = state->options;
        DecimalParam(req, "keepalive-code", &o.keepAliveCode);
        DecimalParam(req, "keepalive-stall", &o.keepAliveStallMs);
        DecimalParam(req, "online-uid", &o.onlineUserId);
        DecimalParam(req, "online", &o.online);
        DecimalParam(req, "online-stall", &o.onlineStallMs);
        // Every current value is echoed, so a call with no parameters serves as a read of the
        // settings.
        res.set_content("keepalive-code " + std::to_string(o.keepAliveCode) + " keepalive-stall " +
                            std::to_string(o.keepAliveStallMs) + " online-uid " + std::to_string(o.onlineUserId) +
                            " online " + std::to_string(o.online) + " online-stall " +
                            std::to_string(o.onlineStallMs) + "\n",
                        "text/plain");
    });
}

}  // namespace platform_sim
