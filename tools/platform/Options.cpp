#include "Options.h"

#include <cstdlib>
#include <cstring>

namespace platform_sim {

const char* const kUsage =
    "usage: platform-sim [--port N] [--root FOLDER] [--bind ADDRESS]\n"
    "\n"
    "The stand-in for the platform's servers, plain HTTP.\n"
    "  --port N        port to listen on; 0 (the default) takes any free port\n"
    "  --root FOLDER   folder whose files are served (default: the current folder)\n"
    "  --bind ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --help          this text\n"
    "\n"
    "Once ready it prints \"listening <port>\" on stdout. SIGTERM or SIGINT end it.\n"
    "\n"
    "Routes for tests:\n"
    "  GET|POST|PUT /__sim/echo         answers with the request's method, headers and body\n"
    "  GET /__sim/redirect?to=URL       answers 302 to URL\n"
    "  GET /__sim/stall?ms=N            answers after N milliseconds (at most 600000)\n"
    "  GET /__sim/bytes?n=N[&chunked=1] answers N bytes of 'x' (at most 268435456),\n"
    "                                   chunked without a length when asked\n";

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = "missing value for " + arg;
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--port") {
            if (!value(&text))
                return false;
            char* end = nullptr;
            const long port = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || port < 0 || port > 65535) {
                *error = "bad port: " + text;
                return false;
            }
            options->port = static_cast<int>(port);
        } else if (arg == "--root") {
            if (!value(&options->root))
                return false;
        } else if (arg == "--bind") {
            if (!value(&options->bind))
                return false;
        } else {
            *error = "unknown option: " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace platform_sim
