// bench-startup [--runs N] [--bin FOLDER] [--install FOLDER]
#include "StartupBench.h"

#include <QCoreApplication>
#include <cstdio>

// Reads bench-startup's options over the built-in folder defaults, each flag taking the next
// argument as its value, and runs one TStartupBench. An unknown flag, or a flag with no value
// after it, prints the usage and returns 2. So does a run count under 5, including one that is not
// a number, since toInt gives 0 for it. Otherwise it returns the bench's result.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::TBenchOptions options;
    options.binDir = QStringLiteral(KOX_BIN_DIR);
    options.sampleInstall = QStringLiteral(KOX_SAMPLE_INSTALL);
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--runs") && hasValue) {
            options.runs = args[++i].toInt();
        } else if (args[i] == QLatin1String("--bin") && hasValue) {
            options.binDir = args[++i];
        } else if (args[i] == QLatin1String("--install") && hasValue) {
            options.sampleInstall = args[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench-startup [--runs N] [--bin FOLDER] [--install FOLDER]\n"
                         "  N starts (at least 5) of Kox and of a bare web engine window, in turn\n");
            return 2;
        }
    }
    if (options.runs < 5) {
        std::fprintf(stderr, "bench-startup: at least 5 runs\n");
        return 2;
    }
    return bench::TStartupBench(options).Run();
}
