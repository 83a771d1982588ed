#pragma once
// Routes under /__sim/ that let tests provoke slow and oversized answers.
namespace platform_sim {

class Server;
void AddTestRoutes(Server& server);

}  // namespace platform_sim
