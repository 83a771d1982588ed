/*
 * Registers test routes on the simulator server: an echo of the request, a redirect to a given
 * target, a stall, and a byte source of chosen size and status, which can be sent chunked. Every
 * number taken from the query goes through Number, which clamps it, so no request can ask for an
 * unbounded wait or body. The stall route captures the server by reference and waits with
 * SleepUnlessStopped, so the server must outlive its routes.
 */
#include "TestRoutes.h"

#include "Server.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform_sim {

namespace {

// Upper bound for the size of a /__sim/bytes body (256 MiB); kChunk is the most that one chunked
// write sends.
constexpr long kMaxBytes = 256L * 1024 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

// Returns fallback when the key is absent. Otherwise strtol gives 0 for text without leading
// digits, and clamp keeps the result in 0..max: n=-5 gives 0, and n=999999999999 with max 256 MiB
// gives 268435456.
long Number(const httplib::Request& req, const char* key, long fallback, long max) {
    if (!req.has_param(key))
        return fallback;
    const long value = std::strtol(req.get_param_value(key).c_str(), nullptr, 10);
    return std::clamp(value, 0L, max);
}

}  // namespace

void AddTestRoutes(Server& server) {
    // What arrived: the method, every header, then the body.
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
        std::string out = "method " + req.method + "\n";
        for (const auto& [name, value] : req.headers)
            out += "header " + name + ": " + value + "\n";
        out += "body " + req.body;
        res.set_content(out, "text/plain");
    };
    server.Route(Server::Method::Get, "/__sim/echo", echo);
    server.Route(Server::Method::Post, "/__sim/echo", echo);
    server.Route(Server::Method::Put, "/__sim/echo", echo);

    server.Route(Server::Method::Get, "/__sim/redirect", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.get_param_value("to"), 302);
    });

    server.Route(Server::Method::Get, "/__sim/stall", [&server](const httplib::Request& req, httplib::Response& res) {
        const long ms = Number(req, "ms", 1000, kMaxStallMs);
        // A false return means the server is stopping, so the request gets 503 instead of the
        // "stalled" body.
        if (!server.SleepUnlessStopped(std::chrono::milliseconds(ms))) {
            res.status = 503;
            return;
        }
        res.set_content("stalled " + std::to_string(ms) + "\n", "text/plain");
    });

    server.Route(Server::Method::Get, "/__sim/bytes", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t n = static_cast<std::size_t>(Number(req, "n", 0, kMaxBytes));
        res.status = static_cast<int>(Number(req, "status", 200, 599));
        if (req.has_param("chunked") && req.get_param_value("chunked") == "1") {
            // No Content-Length: the client learns the size only by reading.
            res.set_chunked_content_provider("application/octet-stream",
                                             [n, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                                 // Each call sends at most kChunk bytes until sent
                                                 // reaches n. With n=150000 the writes are 65536,
                                                 // 65536 and 18928, and done() follows the last. With
                                                 // n=0 the first chunk is empty, nothing is written,
                                                 // and done() ends the body at once.
                                                 const std::string chunk(std::min(kChunk, n - sent), 'x');
                                                 if (!chunk.empty() && !sink.write(chunk.data(), chunk.size()))
                                                     return false;
                                                 sent += chunk.size();
                                                 if (sent >= n)
                                                     sink.done();
                                                 return true;
                                             });
            return;
        }
        res.set_content(std::string(n, 'x'), "application/octet-stream");
    });
}

}  // namespace platform_sim
