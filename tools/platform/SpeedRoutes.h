#pragma once
// The address the stock upload times before it uploads: a GET of the
// service's page, whose body the client discards.
namespace platform_sim {

class Server;

void AddSpeedRoutes(Server& server);

}  // namespace platform_sim
