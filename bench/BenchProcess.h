#pragma once
// One measured side of a bench, run as a process of its own so that its
// peak memory is its own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QtGlobal>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct TRun {
    double Seconds = 0;  // wall time, from the start to the end of the process
    long PeakKiB = 0;
    int Status = -1;     // the exit code, -1 for a process that did not exit
};

inline TRun Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TRun run;
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    run.PeakKiB = usage.ru_maxrss;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace bench
