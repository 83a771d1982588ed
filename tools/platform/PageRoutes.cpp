#include "PageRoutes.h"

#include "Server.h"

#include <string>

namespace platform_sim {

namespace {

bool IsWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

void AddPageRoutes(Server& server) {
    // The portal signs the user in and sends the browser on to "gourl".
    // The sign-on values are taken as they come; only a page's target is
    // checked to be a web address.
    server.Route(Server::Method::Get, "/common/VemoApi.aspx", [](const httplib::Request& req, httplib::Response& res) {
        const std::string target = req.get_param_value("gourl");
        if (req.get_param_value("action") != "vemo" || !req.has_param("key") || !IsWebAddress(target)) {
            res.status = 400;
            res.set_content("bad sign-on request\n", "text/plain");
            return;
        }
        res.set_redirect(target, 302);
    });

    // A page that cannot be shown: a server error without a body.
    server.Route(Server::Method::Get, "/__sim/fail", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
    });
}

}  // namespace platform_sim
