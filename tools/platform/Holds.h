#pragma once
// Requests held on purpose, for tests of what a client does while its call
// is on the wire. A hold armed on a name (a stock method, "Login", or
// "speed" for the speed-test page) keeps the next requests of that name
// waiting, after saying so on stdout ("held NAME"), until the hold is
// released, its time passes or the server stops; then they are answered as
// usual.
#include <chrono>
#include <condition_variable>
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
    // The waiting requests of name go on; no further one is held.
    void Release(const std::string& name);
    // Called by a route for a request of that name; returns once it may go on.
    void Pass(const std::string& name);
    // Releases every request and holds none from now on.
    void Stop();
    // "arrived N waiting N": requests held since the hold was armed, and
    // those still waiting.
    std::string State(const std::string& name);

private:
    struct Hold {
        long count = 0;
        long skip = 0;
        std::chrono::milliseconds wait{0};
        long arrived = 0;
        long waiting = 0;
        long released = 0;  // counts releases, so that a waiter sees its own
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Hold> holds_;
    bool stopped_ = false;
};

// GET /__sim/hold?name=NAME[&ms=N][&count=N][&skip=N], /__sim/hold?release=NAME,
// /__sim/hold/state?name=NAME.
void AddHoldRoutes(Server& server);

}  // namespace platform_sim
