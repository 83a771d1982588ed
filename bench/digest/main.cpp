// The updater digests every installed file it compares and every file it
// downloads. This measures Md5FileDigest on a large file against its floor
// in the same run: md5sum over the same file (a plain, tuned MD5 of the
// system). Prints our time, the floor, the ratio and the peak memory.
//
//   bench-digest [MiB]     (default 256)
#include "Units/MD5Ex.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int Rounds = 3;

// The fastest of a few rounds: the file is in the page cache after the first.
template <typename F>
double BestSeconds(F run) {
    double best = 1e30;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("payload.bin"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "bench-digest: cannot write %s\n", qPrintable(file));
            return 1;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < mib; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            out.write(block);
        }
    }

    units::TMd5Digest digest{};
    const double ours = BestSeconds([&] { units::Md5FileDigest(file, digest); });
    QByteArray floorHex;
    const double floor = BestSeconds([&] {
        QProcess md5sum;
        md5sum.start(QStringLiteral("md5sum"), {file});
        md5sum.waitForFinished(-1);
        floorHex = md5sum.readAllStandardOutput().left(32).toUpper();
    });
    if (floorHex != units::Md5DigestToHex(digest)) {
        std::fprintf(stderr, "bench-digest: digests differ: %s vs %s\n", units::Md5DigestToHex(digest).constData(),
                     floorHex.constData());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("file digest of %d MiB\n", mib);
    std::printf("  ours (Md5FileDigest)  %.3f s  %.0f MiB/s\n", ours, mib / ours);
    std::printf("  floor (md5sum)        %.3f s  %.0f MiB/s\n", floor, mib / floor);
    std::printf("  ratio                 %.2f\n", ours / floor);
    std::printf("  peak memory           %ld KiB\n", usage.ru_maxrss);
    return 0;
}
