#pragma once
// The update servers: packed download bodies from a folder (as update-gen
// writes them), with faults on demand for tests.
#include <string>

namespace platform_sim {

class Server;

struct UpdateServiceOptions {
    std::string root;         // folder of packed bodies; empty: no update service
    long stallMs = 15000;     // how long the "stall" fault waits before answering
};

// GET /update/<path>                  the body as stored
// GET /update-fault/size/<path>       one byte too many
// GET /update-fault/digest/<path>     same length, other content
// GET /update-fault/stream/<path>     same length, damaged stream
// GET /update-fault/stall/<path>      the body after stallMs
// GET /update-fault/drop/<path>       half the body, then the connection closes
void AddUpdateRoutes(Server& server, const UpdateServiceOptions& options);

}  // namespace platform_sim
