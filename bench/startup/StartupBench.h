#pragma once
// One run of the start-up benchmark: Kox started by mainclient-sim against
// platform-sim, and the bare web engine window, each started N times in
// turn, each measured from its start to its ready signal and for the peak
// of its process tree's resident memory until the home page has loaded and
// the memory has settled.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <vector>

namespace bench {

struct TBenchOptions {
    int runs = 5;
    QString binDir;
    QString sampleInstall;
};

struct TSample {
    double readyMs = 0;
    long peakKiB = 0;
};

class TStartupBench {
public:
    explicit TStartupBench(TBenchOptions options);
    ~TStartupBench();
    // Prints the runs, the medians and the ratios; 0 when every run worked.
    int Run();

private:
    bool Prepare(QString* error);
    bool RunKox(TSample* sample, QString* error);
    bool RunBare(TSample* sample, QString* error);
    // Starts the program through mainclient-sim, which times it from its
    // start to the ReadyEvent; `loaded` tells when its page has loaded.
    bool RunUnderSim(const QString& program, const QStringList& programArgs, const std::function<bool()>& loaded,
                     TSample* sample, QString* error);
    // Samples the tree's memory until `done` holds and then until it has
    // not grown for a while; false at the deadline.
    bool Watch(qint64 pid, const std::function<bool()>& done, long* peak, QString* error);
    QProcessEnvironment Environment() const;
    int HomeRequests();

    TBenchOptions FOptions;
    QTemporaryDir FDir;
    QProcess FPlatform;
    QStringList FPlatformLines;
    QStringList FProgramLines;  // mainclient-sim's other lines of the run, the program's own among them
    QString FHomeUrl;
    QString FRights;
    QString FKox;
};

double Median(std::vector<double> values);

}  // namespace bench
