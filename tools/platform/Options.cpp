#include "Options.h"

#include <cstdlib>
#include <cstring>

namespace platform_sim {

const char* const kUsage =
    "usage: platform-sim [--port N] [--root FOLDER] [--bind ADDRESS] [--log-requests] [service switches]\n"
    "\n"
    "The stand-in for the platform's servers, plain HTTP.\n"
    "  --port N        port to listen on; 0 (the default) takes any free port\n"
    "  --root FOLDER   folder whose files are served (default: the current folder)\n"
    "  --bind ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --help          this text\n"
    "  --log-requests  print \"request <method> <target> <status>\" on stdout for every answer\n"
    "  --keepalive-code N    \"code\" of the keep-alive replies (0)\n"
    "  --keepalive-stall MS  answer keep-alive requests after MS milliseconds (0)\n"
    "  --online-uid N        \"UserID\" of the online-state replies (default: the account asked about)\n"
    "  --online N            \"Online\" of the online-state replies (1)\n"
    "  --update-root FOLDER  packed update files to serve (as update-gen writes them)\n"
    "  --update-stall MS     how long /update-fault/stall/ waits (15000)\n"
    "  --stock-user ID:NAME:PASSWORD  a user of the stock services (repeatable; default 10001:测试用户:secret)\n"
    "  --stock-call-ms MS    every stock call takes MS milliseconds (0)\n"
    "  --stock-seed ID:N     the user's online stock starts with N generated rows (repeatable)\n"
    "\n"
    "Once ready it prints \"listening <port>\" on stdout. SIGTERM or SIGINT end it.\n"
    "\n"
    "Routes for tests:\n"
    "  GET|POST|PUT /__sim/echo         answers with the request's method, headers and body\n"
    "  GET /__sim/redirect?to=URL       answers 302 to URL\n"
    "  GET /__sim/stall?ms=N            answers after N milliseconds (at most 600000)\n"
    "  GET /__sim/bytes?n=N[&chunked=1][&status=S] answers N bytes of 'x' (at most 268435456),\n"
    "                                   chunked without a length when asked, with status S (200)\n"
    "  GET /__sim/hold?name=NAME&ms=N&count=N&skip=N  lets SKIP (0) requests of NAME (a stock method,\n"
    "                                   \"Login\", or \"speed\" for the speed-test page) pass, then holds the\n"
    "                                   next COUNT (1; -1: all), each until released or MS (600000) have\n"
    "                                   passed; prints \"held NAME\" as one arrives\n"
    "  GET /__sim/hold?release=NAME     the held requests of NAME are answered; no further one is held\n"
    "  GET /__sim/hold?drop=NAME        the held requests of NAME end with HTTP 500, never carried out (a\n"
    "                                   stock call never reaches the store); no further one is held\n"
    "  GET /__sim/hold/state?name=NAME  \"arrived N waiting N\": requests of NAME held since the hold was\n"
    "                                   armed, and those waiting now\n"
    "  GET /__sim/kox?keepalive-code=N&keepalive-stall=MS&online-uid=N&online=N&online-stall=MS\n"
    "                                   changes the given switches of the services below\n"
    "\n"
    "Services of Kox:\n"
    "  GET /kox/keepalive.aspx?u=N&rnd=N            {\"code\":<keepalive-code>}\n"
    "  GET /kox/online.aspx?act=online&uid=N&r=N    {\"UserID\":<online-uid or N>,\"Online\":<online>}\n"
    "  GET /kox/session/start.htm                   a page that opens a web session (cookie KezSession)\n"
    "  GET /kox/session/keepalive.aspx?u=N&rnd=N    {\"code\":<keepalive-code>} inside a session, else 403\n"
    "  GET /kox/session/moved.aspx?...              302 to the session keep-alive, same query\n"
    "  GET /kezapi/adapter.svc?rnd=N                 the page the stock upload's speed test times\n"
    "\n"
    "Stock services (SOAP 1.1, an in-memory stock per user):\n"
    "  POST /KezApi/Adapter.svc      Login and Call in text mode\n"
    "  POST /KezApi/AdapterEx.svc    Call in binary (gzip) mode\n"
    "  GET /__sim/stock?fail=code|fault|http500|corrupt-gzip|slow|overshoot|no-fail-lists|none&code=N&ms=N&method=NAME&count=N&nth=N\n"
    "                                the next COUNT calls of METHOD (\"Login\" for the login; default all), from the\n"
    "                                NTH on (default 1), fail so (overshoot: a stock page's TotalPage is one more\n"
    "                                than there are pages; no-fail-lists: a block's answer has no DelFailGuid and\n"
    "                                no AddFailGuid); /__sim/hold holds a call\n"
    "  GET /__sim/stock?call-ms=N    every call takes N milliseconds\n"
    "  GET /__sim/stock?expire=1     ends every session (the next call answers code 3)\n"
    "  GET /__sim/stock/stats        \"calls N overlaps N max-active N active N\": calls that overlapped in time,\n"
    "                                and those under way now (held ones too)\n"
    "  GET /__sim/stock/seed?user=ID&rows=N&version=V&quota1001=N&quota1002=N&quota1006=N&codes=A,B\n"
    "                                quotaN: the amount service N grants; it answers what is left of it,\n"
    "                                less the live rows counted against it (1001 all, 1002 advantage,\n"
    "                                1006 other in-stock rows), and refuses rows beyond it\n"
    "  POST /__sim/stock/rows?user=ID[&version=V]  the stock becomes the rows of the JSON array sent\n"
    "  GET /__sim/stock/dump?user=ID the user's version, rows, quotas, remaining amounts and file logs as JSON\n"
    "\n"
    "Update servers (with --update-root):\n"
    "  GET /update/PATH                  the packed body of PATH\n"
    "  GET /update-fault/size/PATH       one byte too many\n"
    "  GET /update-fault/digest/PATH     same length, other content\n"
    "  GET /update-fault/stream/PATH     same length, damaged stream\n"
    "  GET /update-fault/stall/PATH      answered after --update-stall\n"
    "  GET /update-fault/drop/PATH       half the body, then the connection closes\n";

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
        } else if (arg == "--log-requests") {
            options->logRequests = true;
        } else if (arg == "--keepalive-code" || arg == "--keepalive-stall" || arg == "--online-uid" ||
                   arg == "--online") {
            if (!value(&text))
                return false;
            char* end = nullptr;
            const long number = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0') {
                *error = "bad number for " + arg + ": " + text;
                return false;
            }
            if (arg == "--keepalive-code")
                options->kox.keepAliveCode = number;
            else if (arg == "--keepalive-stall")
                options->kox.keepAliveStallMs = number;
            else if (arg == "--online-uid")
                options->kox.onlineUserId = number;
            else
                options->kox.online = number;
        } else if (arg == "--update-root") {
            if (!value(&options->update.root))
                return false;
        } else if (arg == "--update-stall") {
            if (!value(&text))
                return false;
            char* end = nullptr;
            const long ms = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || ms < 0) {
                *error = "bad number for " + arg + ": " + text;
                return false;
            }
            options->update.stallMs = ms;
        } else if (arg == "--stock-user") {
            StockUser user;
            if (!value(&text) || !ParseStockUser(text, &user)) {
                *error = "bad value for --stock-user (ID:NAME:PASSWORD)";
                return false;
            }
            options->stock.users.push_back(user);
        } else if (arg == "--stock-call-ms") {
            if (!value(&text))
                return false;
            char* end = nullptr;
            options->stock.callMs = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || options->stock.callMs < 0) {
                *error = "bad number for --stock-call-ms: " + text;
                return false;
            }
        } else if (arg == "--stock-seed") {
            // USER:ROWS, as the seed route does it, before the first request.
            int user = 0;
            long rows = -1;
            char* end = nullptr;
            if (value(&text)) {
                const auto colon = text.find(':');
                user = colon == std::string::npos ? 0 : int(std::strtol(text.c_str(), &end, 10));
                const bool userOk = colon != std::string::npos && end == text.c_str() + colon;
                rows = userOk ? std::strtol(text.c_str() + colon + 1, &end, 10) : -1;
                if (!userOk || *end != '\0' || rows < 0 || rows > 10000000)
                    rows = -1;
            }
            if (rows < 0) {
                *error = "bad value for --stock-seed (USER:ROWS)";
                return false;
            }
            options->stock.seeds.push_back({user, int(rows)});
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
