#pragma once
// The HTTP server of the stand-in platform: routes are registered first,
// then Listen binds and Run serves until Stop. Files of the content folder
// answer whatever no route takes.
#include "Holds.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform_sim {

class StaticFiles;

// The longest stall a test may ask of a route.
inline constexpr long kMaxStallMs = 600000;

class Server {
public:
    using Handler = httplib::Server::Handler;
    enum class Method { Get, Post, Put, Delete };

    Server();
    ~Server();

    // pattern is a regular expression over the whole path, as httplib takes it.
    void Route(Method method, const std::string& pattern, Handler handler);
    // Serves the files under root for GET and HEAD; everything else is 404.
    void ServeFiles(std::shared_ptr<const StaticFiles> files);

    // Binds host:port (0: any free port); returns the port, or 0 on failure.
    int Listen(const std::string& host, int port);
    // Serves until Stop(); false when serving failed.
    bool Run();
    // Safe from any thread; wakes handlers waiting in SleepUnlessStopped.
    void Stop();

    // Also print "request <method> <target> <status>" on stdout per answer.
    void LogRequestsToStdout(bool on) { logToStdout_ = on; }

    // For handlers that stall on purpose: false when the server stops first.
    bool SleepUnlessStopped(std::chrono::milliseconds duration);
    // The holds that tests arm on requests; Stop drops them.
    Holds& Held() { return holds_; }

private:
    void InstallFallback();

    httplib::Server http_;
    std::shared_ptr<const StaticFiles> files_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    bool logToStdout_ = false;
    std::mutex logMutex_;
    Holds holds_;
};

// The value of a query parameter when it is a decimal number; *out stays
// as it was otherwise.
bool DecimalParam(const httplib::Request& req, const char* key, long* out);

}  // namespace platform_sim
