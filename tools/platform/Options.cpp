/*
 * Turns platform-sim's command line into an Options value. ParseOptions registers every switch
 * with a Qt QCommandLineParser, parses argv, then checks each value and copies it into the
 * top-level fields or the kox, update and stock parts of Options, stopping at the first bad one
 * with a message in *error. A switch that is not given leaves the default of Options as it was.
 * Number and ParseStockSeed are the local checkers, while --stock-user values go through
 * ParseStockUser of the stock routes. kUsage is the help text, which ParseOptions itself never
 * reads.
 */
#include "Options.h"

#include "tools/CommandLine.h"

#include <climits>

namespace platform_sim {

// Plain text that nothing here derives from the registered switches or routes, so a switch added
// to ParseOptions, or a route added elsewhere, appears in the help only when it is also written
// here by hand.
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

namespace {

// A whole number of the option's value; false when it is none.
bool Number(const QString& text, long* number) {
    // QString::toLong with base 10 clears ok for empty text, for any character that is not part of
    // a decimal number, and for a value beyond the range of long; *number is then 0, so callers
    // must test the result before they use the number.
    bool ok = false;
    *number = text.toLong(&ok, 10);
    return ok;
}

// toStdString encodes as UTF-8, the encoding that the error messages and the string fields of
// Options carry.
std::string Utf8(const QString& text) { return text.toStdString(); }

// USER:ROWS, as the seed route takes them.
bool ParseStockSeed(const QString& text, std::pair<int, int>* seed) {
    // Only the first colon splits the value: "10001:50" gives user 10001 and 50 rows, while
    // "10001:5:0" fails because "5:0" is not a number.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    long user = 0, rows = -1;
    // A missing colon, a part that is not a whole number, or a row count outside 0..10000000
    // rejects the whole value, and *seed is left untouched.
    if (colon < 0 || !Number(text.left(colon), &user) || !Number(text.mid(colon + 1), &rows) || rows < 0 ||
        rows > 10000000)
        return false;
    *seed = {int(user), int(rows)};
    return true;
}

}  // namespace

// Checks run in a fixed order: parse errors first, then stray positional words, then each value in
// turn. On false, *options may already hold the values that were copied before the failing one.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    // Each switch that takes a value is made by tools::ValueOption from its long name and the
    // placeholder shown for its value; --log-requests is built directly as a plain flag without a
    // value.
    const QCommandLineOption help = tools::HelpOption();
    const QCommandLineOption port = tools::ValueOption(QStringLiteral("port"), QStringLiteral("N"));
    const QCommandLineOption root = tools::ValueOption(QStringLiteral("root"), QStringLiteral("FOLDER"));
    const QCommandLineOption bind = tools::ValueOption(QStringLiteral("bind"), QStringLiteral("ADDRESS"));
    const QCommandLineOption logRequests(QStringLiteral("log-requests"));
    const QCommandLineOption keepAliveCode = tools::ValueOption(QStringLiteral("keepalive-code"), QStringLiteral("N"));
    const QCommandLineOption keepAliveStall = tools::ValueOption(QStringLiteral("keepalive-stall"), QStringLiteral("MS"));
    const QCommandLineOption onlineUid = tools::ValueOption(QStringLiteral("online-uid"), QStringLiteral("N"));
    const QCommandLineOption online = tools::ValueOption(QStringLiteral("online"), QStringLiteral("N"));
    const QCommandLineOption updateRoot = tools::ValueOption(QStringLiteral("update-root"), QStringLiteral("FOLDER"));
    const QCommandLineOption updateStall = tools::ValueOption(QStringLiteral("update-stall"), QStringLiteral("MS"));
    const QCommandLineOption stockUser = tools::ValueOption(QStringLiteral("stock-user"), QStringLiteral("ID:NAME:PASSWORD"));
    const QCommandLineOption stockCallMs = tools::ValueOption(QStringLiteral("stock-call-ms"), QStringLiteral("MS"));
    const QCommandLineOption stockSeed = tools::ValueOption(QStringLiteral("stock-seed"), QStringLiteral("ID:N"));
    QCommandLineParser parser;
    parser.addOptions({help, port, root, bind, logRequests, keepAliveCode, keepAliveStall, onlineUid, online, updateRoot,
                       updateStall, stockUser, stockCallMs, stockSeed});
    // The parser expects the program name as the first entry, so argv is copied whole; every
    // argument is decoded from the local 8-bit encoding.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Failures of parse itself, such as an unknown switch or a switch given without its value, are
    // worded by tools::CommandLineError.
    if (!parser.parse(args)) {
        *error = Utf8(tools::CommandLineError(parser));
        return false;
    }
    // Platform-sim takes no positional arguments, so a stray word, for example "port" written
    // without its dashes, is reported as an unknown option.
    if (!parser.positionalArguments().isEmpty()) {
        *error = "unknown option: " + Utf8(parser.positionalArguments().first());
        return false;
    }
    // Only recorded here: printing kUsage and ending is left to the caller, and the remaining
    // values are still checked.
    options->help = parser.isSet(help);
    options->logRequests = parser.isSet(logRequests);
    long number = 0;
    if (parser.isSet(port)) {
        // Port 0 is accepted and means any free port; "65536", "-1" or "80x" are all rejected with
        // the text as given.
        if (!Number(parser.value(port), &number) || number < 0 || number > 65535) {
            *error = "bad port: " + Utf8(parser.value(port));
            return false;
        }
        options->port = int(number);
    }
    if (parser.isSet(root))
        options->root = Utf8(parser.value(root));
    if (parser.isSet(bind))
        options->bind = Utf8(parser.value(bind));
    // One entry per plain numeric switch, naming the field it fills and the least value accepted.
    // The kox switches take any long, negatives included, while the update stall and the stock
    // call time must be zero or more.
    const struct {
        const QCommandLineOption& option;
        long* target;
        long least;
    } numbers[] = {{keepAliveCode, &options->kox.keepAliveCode, LONG_MIN},
                   {keepAliveStall, &options->kox.keepAliveStallMs, LONG_MIN},
                   {onlineUid, &options->kox.onlineUserId, LONG_MIN},
                   {online, &options->kox.online, LONG_MIN},
                   {updateStall, &options->update.stallMs, 0},
                   {stockCallMs, &options->stock.callMs, 0}};
    for (const auto& n : numbers) {
        if (!parser.isSet(n.option))
            continue;
        // names().first() is the long name, so a bad value reads as "bad number for
        // --keepalive-stall: abc".
        if (!Number(parser.value(n.option), &number) || number < n.least) {
            *error = "bad number for --" + Utf8(n.option.names().first()) + ": " + Utf8(parser.value(n.option));
            return false;
        }
        *n.target = number;
    }
    // The folder is stored as given; whether it exists is not checked here.
    if (parser.isSet(updateRoot))
        options->update.root = Utf8(parser.value(updateRoot));
    // --stock-user may be repeated: each value is appended in command-line order, and an empty
    // list lets AddStockRoutes fall back to its default user.
    for (const QString& text : parser.values(stockUser)) {
        StockUser user;
        if (!ParseStockUser(Utf8(text), &user)) {
            *error = "bad value for --stock-user (ID:NAME:PASSWORD)";
            return false;
        }
        options->stock.users.push_back(user);
    }
    // --stock-seed may be repeated as well; each (user, rows) pair is appended in order, to be
    // applied once the stock routes are added.
    for (const QString& text : parser.values(stockSeed)) {
        std::pair<int, int> seed;
        if (!ParseStockSeed(text, &seed)) {
            *error = "bad value for --stock-seed (USER:ROWS)";
            return false;
        }
        options->stock.seeds.push_back(seed);
    }
    return true;
}

}  // namespace platform_sim
