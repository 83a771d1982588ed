#pragma once
// The keep-alive and online-state services that Kox asks every five
// minutes, with switches for tests: the keep-alive "code", the account and
// state the online service reports, and stalls of either.
namespace platform_sim {

class Server;

struct KoxServiceOptions {
    long keepAliveCode = 0;
    long keepAliveStallMs = 0;
    long onlineUserId = -1;   // -1: the account that was asked about
    long online = 1;
    long onlineStallMs = 0;
};

void AddKoxRoutes(Server& server, const KoxServiceOptions& options);

}  // namespace platform_sim
