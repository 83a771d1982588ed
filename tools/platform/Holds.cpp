#include "Holds.h"

#include "Server.h"

#include <algorithm>
#include <cstdio>

namespace platform_sim {

namespace {

constexpr long kMaxHoldMs = 600000;

}  // namespace

void Holds::Arm(const std::string& name, long ms, long count, long skip) {
    std::lock_guard lock(mutex_);
    Hold& h = holds_[name];
    h.count = count;
    h.skip = std::max(skip, 0L);
    h.wait = std::chrono::milliseconds(std::clamp(ms, 0L, kMaxHoldMs));
    h.arrived = 0;
}

void Holds::Release(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        Hold& h = holds_[name];
        h.count = 0;
        ++h.released;
    }
    changed_.notify_all();
}

void Holds::Pass(const std::string& name) {
    std::unique_lock lock(mutex_);
    const auto it = holds_.find(name);
    if (stopped_ || it == holds_.end() || it->second.count == 0)
        return;
    Hold& h = it->second;
    if (h.skip > 0) {
        --h.skip;
        return;
    }
    if (h.count > 0)
        --h.count;
    ++h.arrived;
    ++h.waiting;
    std::printf("held %s\n", name.c_str());
    std::fflush(stdout);
    const long released = h.released;
    changed_.wait_for(lock, h.wait, [&] { return stopped_ || h.released != released; });
    --h.waiting;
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
    const Hold h = it == holds_.end() ? Hold{} : it->second;
    return "arrived " + std::to_string(h.arrived) + " waiting " + std::to_string(h.waiting) + "\n";
}

void AddHoldRoutes(Server& server) {
    server.Route(Server::Method::Get, "/__sim/hold", [&server](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("release")) {
            server.Held().Release(req.get_param_value("release"));
            res.set_content("released\n", "text/plain");
            return;
        }
        const std::string name = req.get_param_value("name");
        if (name.empty()) {
            res.status = 400;
            res.set_content("name or release needed\n", "text/plain");
            return;
        }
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
