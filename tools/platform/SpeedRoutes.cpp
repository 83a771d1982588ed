#include "SpeedRoutes.h"

#include "Server.h"

namespace platform_sim {

void AddSpeedRoutes(Server& server) {
    // The speed test asks for the lower-case spelling; the service host
    // answers any spelling, as its web server ignores case.
    server.Route(Server::Method::Get, "/(?:kezapi|KezApi)/(?:adapter|Adapter)\\.svc",
                 [&server](const httplib::Request&, httplib::Response& res) {
                     if (!server.Held().Pass("speed", res))
                         return;
                     res.set_content("<html><body>Adapter Service</body></html>", "text/html; charset=utf-8");
                 });
}

}  // namespace platform_sim
