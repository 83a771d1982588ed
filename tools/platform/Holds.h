#pragma once
// Requests held on purpose, for tests of what a client does while its call
// is on the wire. A hold armed on a name (a stock method, "Login",
// "speed" for the speed-test page, or "file" for the static files) keeps the next requests of that name
// waiting, after saying so on stdout ("held NAME"), until the test releases
// them (they are answered as usual) or drops them (HTTP 500, never carried
// out), their time passes (as released) or the server stops (as dropped).
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace platform_sim {

class Server;

class Holds {
public:
    // After `skip` requests of name have passed, the next `count` (-1: all)
    // wait at most ms each.
    void Arm(const std::string& name, long ms, long count, long skip);
    // The waiting requests of name go on, or with drop are answered with
    // HTTP 500 and never carried out; no further one is held.
    void Release(const std::string& name, bool drop = false);
    // Called by a route for a request of that name once it is read; returns
    // once it may go on: true, or false after answering res with HTTP 500
    // when it was dropped, so that the route leaves it undone.
    bool Pass(const std::string& name, httplib::Response& res);
    // Drops every waiting request and holds none from now on.
    void Stop();
    // "arrived N waiting N": requests held since the hold was armed, and
    // those still waiting.
    std::string State(const std::string& name);

private:
    enum class Outcome { Waiting, Go, Drop };
    struct Hold {
        long count = 0;
        long skip = 0;
        std::chrono::milliseconds wait{0};
        long arrived = 0;
        std::list<Outcome*> waiters;  // each decided by the first release after its arrival
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Hold> holds_;
    bool stopped_ = false;
};

// GET /__sim/hold?name=NAME[&ms=N][&count=N][&skip=N], /__sim/hold?release=NAME,
// /__sim/hold?drop=NAME, /__sim/hold/state?name=NAME.
void AddHoldRoutes(Server& server);

}  // namespace platform_sim
