#pragma once
// Routes of the platform's web pages that a content folder cannot serve:
// the sign-on portal, which redirects to its target, and a page that fails.
namespace platform_sim {

class Server;
void AddPageRoutes(Server& server);

}  // namespace platform_sim
