// platform-sim: the stand-in for the platform's servers.
#include "Options.h"
#include "Server.h"
#include "StaticFiles.h"
#include "TestRoutes.h"
#include "PageRoutes.h"
#include "KoxRoutes.h"
#include "UpdateRoutes.h"
#include "StockRoutes.h"
#include "SpeedRoutes.h"
#include "Holds.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
    using namespace platform_sim;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "platform-sim: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    auto files = std::make_shared<StaticFiles>(options.root);
    if (files->Root().empty()) {
        std::fprintf(stderr, "platform-sim: no such folder: %s\n", options.root.c_str());
        return 2;
    }

    // SIGTERM and SIGINT are taken by one thread with sigwait; every other
    // thread (the server's workers included) inherits the blocked mask.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Server server;
    AddTestRoutes(server);
    AddPageRoutes(server);
    AddKoxRoutes(server, options.kox);
    AddUpdateRoutes(server, options.update);
    AddStockRoutes(server, options.stock);
    AddSpeedRoutes(server);
    AddHoldRoutes(server);
    server.LogRequestsToStdout(options.logRequests);
    server.ServeFiles(files);
    const int port = server.Listen(options.bind, options.port);
    if (port <= 0) {
        std::fprintf(stderr, "platform-sim: cannot listen on %s:%d\n", options.bind.c_str(), options.port);
        return 1;
    }

    std::atomic<bool> ended{false};
    std::thread waiter([&server, &endSignals, &ended] {
        int signal = 0;
        sigwait(&endSignals, &signal);
        // A stop that comes before the server has started serving is not
        // seen by it; repeat until serving has ended.
        while (!ended) {
            server.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    std::printf("listening %d\n", port);
    std::fflush(stdout);
    const bool served = server.Run();
    ended = true;

    // Run may end without a signal (a failure); wake the waiter then.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return served ? 0 : 1;
}
