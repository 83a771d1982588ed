#include "Server.h"

#include "StaticFiles.h"

#include <cstdio>
#include <cstdlib>

namespace platform_sim {

Server::Server() {
    // Each answer goes to stderr with the path only; with stdout logging on it also goes to stdout
    // with the whole target, query included.
    http_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "platform-sim: %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        if (logToStdout_) {
            // Whole lines only: handlers answer on several threads.
            std::lock_guard<std::mutex> lock(logMutex_);
            std::printf("request %s %s %d\n", req.method.c_str(), req.target.c_str(), res.status);
            std::fflush(stdout);
        }
    });
}

Server::~Server() {
    Stop();
}

void Server::Route(Method method, const std::string& pattern, Handler handler) {
    switch (method) {
    case Method::Get:
        http_.Get(pattern, std::move(handler));
        break;
    case Method::Post:
        http_.Post(pattern, std::move(handler));
        break;
    case Method::Put:
        http_.Put(pattern, std::move(handler));
        break;
    case Method::Delete:
        http_.Delete(pattern, std::move(handler));
        break;
    }
}

void Server::ServeFiles(std::shared_ptr<const StaticFiles> files) {
    files_ = std::move(files);
}

// The ".*" catch-all is added inside Listen: httplib tries GET routes in the order they were
// registered, so a Route added after Listen would sit behind it and never match.
void Server::InstallFallback() {
    // Registered last so that every explicit route comes first.
    http_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // Every static file is held under "file", a page also under its path
        // ("/__sim/hold?name=/kox/order.aspx"), as a slow line would keep it.
        if (!Held().Pass("file", res) || !Held().Pass(req.path, res))
            return;
        StaticFiles::File file;
        // Without a StaticFiles object, and for any path Load refuses, the answer is a plain-text
        // 404.
        if (!files_ || !files_->Load(req.path, &file)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        res.set_content(std::move(file.content), file.contentType);
    });
}

int Server::Listen(const std::string& host, int port) {
    InstallFallback();
    if (port == 0)
        return std::max(0, http_.bind_to_any_port(host));
    return http_.bind_to_port(host, port) ? port : 0;
}

bool Server::Run() {
    return http_.listen_after_bind();
}

// The flag is set under the mutex before notify_all, so a handler woken, or one entering its wait
// later, sees it; holds are stopped next, then httplib, which makes Run return.
void Server::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    holds_.Stop();
    http_.stop();
}

bool Server::SleepUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before any waiting, so after Stop this returns false at once; true
    // means the whole duration passed.
    return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

bool DecimalParam(const httplib::Request& req, const char* key, long* out) {
    if (!req.has_param(key))
        return false;
    const std::string text = req.get_param_value(key);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Empty text and trailing characters fail ("12ms"); strtol still accepts leading whitespace
    // and a sign, so "-5" and " 7" pass.
    if (text.empty() || *end != '\0')
        return false;
    *out = value;
    return true;
}

}  // namespace platform_sim
