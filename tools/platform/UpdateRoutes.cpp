/*
 * Serves packed update bodies from options.root under /update/, and the same bodies altered under
 * /update-fault/ so tests can watch a client reject them. Both routes share one StaticFiles
 * through the load lambda, which turns a matched path into a body or returns false, and false is
 * answered with 404. Nothing is registered when root is empty. The stall fault waits with the
 * server's stop-aware sleep, so the server captured by reference must outlive the routes.
 */
#include "UpdateRoutes.h"

#include "Server.h"
#include "StaticFiles.h"

#include "UpdatePack.h"

#include <memory>

namespace platform_sim {

void AddUpdateRoutes(Server& server, const UpdateServiceOptions& options) {
    if (options.root.empty())
        return;
    auto files = std::make_shared<StaticFiles>(options.root);
    const long stallMs = options.stallMs;
    // Prefixes the matched path with '/' before handing it to StaticFiles::Load. An empty Root()
    // makes every request a 404.
    auto load = [files](const std::string& path, std::string* body) {
        StaticFiles::File file;
        if (files->Root().empty() || !files->Load("/" + path, &file))
            return false;
        *body = std::move(file.content);
        return true;
    };
    server.Route(Server::Method::Get, "/update/(.+)", [load](const httplib::Request& req, httplib::Response& res) {
        std::string body;
        if (!load(req.matches[1], &body)) {
            res.status = 404;
            return;
        }
        res.set_content(body, "application/octet-stream");
    });
    server.Route(Server::Method::Get, "/update-fault/(size|digest|stream|stall|drop)/(.+)",
                 [load, stallMs, &server](const httplib::Request& req, httplib::Response& res) {
                     const std::string fault = req.matches[1];
                     std::string body;
                     if (!load(req.matches[2], &body)) {
                         res.status = 404;
                         return;
                     }
                     if (fault == "size") {
                         // One extra NUL byte, so the length no longer matches the stored body.
                         body.push_back('\0');
                     } else if (fault == "digest") {
                         // When SameSizeOtherContent yields nothing, no digest fault can be made,
                         // and the answer is 500.
                         auto other = update_pack::SameSizeOtherContent(body);
                         if (!other) {
                             res.status = 500;
                             return;
                         }
                         body = std::move(*other);
                     } else if (fault == "stream") {
                         // The last byte belongs to the stream's check value.
                         body.back() = static_cast<char>(body.back() ^ 0x5A);
                     } else if (fault == "stall") {
                         if (!server.SleepUnlessStopped(std::chrono::milliseconds(stallMs))) {
                             res.status = 503;
                             return;
                         }
                     } else if (fault == "drop") {
                         // Content-Length still announces the full size, but the provider writes
                         // only the first half and then returns false. With a 10-byte body it
                         // writes bytes 0 to 4, and the next call, at offset 5, ends the
                         // connection.
                         const std::size_t half = body.size() / 2;
                         res.set_content_provider(body.size(), "application/octet-stream",
                                                  [body, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                      if (offset >= half)
                                                          return false;  // closes the connection
                                                      sink.write(body.data() + offset, half - offset);
                                                      return true;
                                                  });
                         return;
                     }
                     res.set_content(body, "application/octet-stream");
                 });
}

}  // namespace platform_sim
