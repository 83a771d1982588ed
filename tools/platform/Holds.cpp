/*
 * Keeps the hold table behind the test routes /__sim/hold and /__sim/hold/state. Arm records a
 * skip, count and wait per name. Pass blocks a request thread on one shared condition variable
 * until Release or Stop decides its outcome, or its wait ends. One mutex guards all of it. Each
 * blocked request lists a pointer to its own stack Outcome in the hold, so Release can decide it,
 * and removes it before returning.
 */
#include "Holds.h"

#include "Server.h"

#include <algorithm>
#include <cstdio>

namespace platform_sim {

namespace {

// Upper bound on any wait, and the default wait when the arm request gives no ms.
constexpr long kMaxHoldMs = 600000;

}  // namespace

void Holds::Arm(const std::string& name, long ms, long count, long skip) {
    std::lock_guard lock(mutex_);
    // Creates the hold if missing. Rearming resets arrived but leaves requests that are already
    // waiting in place.
    Hold& h = holds_[name];
    h.count = count;
    h.skip = std::max(skip, 0L);
    // For example, ms=900000 becomes 600000 and a negative ms becomes 0.
    h.wait = std::chrono::milliseconds(std::clamp(ms, 0L, kMaxHoldMs));
    h.arrived = 0;
}

void Holds::Release(const std::string& name, bool drop) {
    {
        std::lock_guard lock(mutex_);
        // Releasing an unknown name creates an entry with count 0, which holds nothing.
        Hold& h = holds_[name];
        h.count = 0;
        for (Outcome* w : h.waiters)
            if (*w == Outcome::Waiting)
                *w = drop ? Outcome::Drop : Outcome::Go;
    }
    // Notified after unlocking, so the woken waiters can take the mutex at once.
    changed_.notify_all();
}

bool Holds::Pass(const std::string& name, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    const auto it = holds_.find(name);
    // A count of 0 means disarmed. A count of -1 passes this check and is never decremented below.
    if (stopped_ || it == holds_.end() || it->second.count == 0)
        return true;
    Hold& h = it->second;
    // Skip is used up before count: with skip=2 and count=1, the first two pass, the third waits
    // and the fourth passes.
    if (h.skip > 0) {
        --h.skip;
        return true;
    }
    if (h.count > 0)
        --h.count;
    ++h.arrived;
    Outcome outcome = Outcome::Waiting;
    // Pointing to the local outcome is sound because the entry is erased before this function
    // returns.
    const auto waiter = h.waiters.insert(h.waiters.end(), &outcome);
    std::printf("held %s\n", name.c_str());
    std::fflush(stdout);
    // If the wait times out, outcome stays Waiting and the request goes on as released, unless the
    // server stopped.
    changed_.wait_for(lock, h.wait, [&] { return stopped_ || outcome != Outcome::Waiting; });
    h.waiters.erase(waiter);
    if (outcome == Outcome::Drop || (outcome == Outcome::Waiting && stopped_)) {
        res.status = 500;
        res.set_content("dropped\n", "text/plain");
        return false;
    }
    return true;
}

void Holds::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

std::string Holds::State(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto it = holds_.find(name);
    if (it == holds_.end())
        return "arrived 0 waiting 0\n";
    const Hold& h = it->second;
    // waiting counts requests blocked right now; arrived counts all held requests since the last
    // Arm.
    return "arrived " + std::to_string(h.arrived) + " waiting " + std::to_string(h.waiters.size()) + "\n";
}

void AddHoldRoutes(Server& server) {
    server.Route(Server::Method::Get, "/__sim/hold", [&server](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("release") || req.has_param("drop")) {
            // When both release and drop are given, release wins.
            const bool drop = !req.has_param("release");
            server.Held().Release(req.get_param_value(drop ? "drop" : "release"), drop);
            res.set_content(drop ? "dropped\n" : "released\n", "text/plain");
            return;
        }
        const std::string name = req.get_param_value("name");
        if (name.empty()) {
            res.status = 400;
            res.set_content("name, release or drop needed\n", "text/plain");
            return;
        }
        // These defaults stand wherever DecimalParam does not replace them: hold the next single
        // request for up to ten minutes.
        long ms = kMaxHoldMs;
        long count = 1;
        long skip = 0;
        DecimalParam(req, "ms", &ms);
        DecimalParam(req, "count", &count);
        DecimalParam(req, "skip", &skip);
        server.Held().Arm(name, ms, count, skip);
        res.set_content("holding " + name + "\n", "text/plain");
    });
    server.Route(Server::Method::Get, "/__sim/hold/state", [&server](const httplib::Request& req, httplib::Response& res) {
        res.set_content(server.Held().State(req.get_param_value("name")), "text/plain");
    });
}

}  // namespace platform_sim
