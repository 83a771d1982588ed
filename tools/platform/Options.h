#pragma once
// Command line of platform-sim.
#include "KoxRoutes.h"
#include "UpdateRoutes.h"
#include "StockRoutes.h"

#include <string>

namespace platform_sim {

struct Options {
    int port = 0;                    // 0: any free port
    std::string root = ".";          // content folder
    std::string bind = "127.0.0.1";
    bool help = false;
    bool logRequests = false;        // one "request METHOD TARGET STATUS" line per answer on stdout
    KoxServiceOptions kox;
    UpdateServiceOptions update;
    StockServiceOptions stock;
};

// False (with *error set) for an unknown option or a bad value.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char* const kUsage;

}  // namespace platform_sim
