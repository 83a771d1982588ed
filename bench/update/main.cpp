// bench-update [--megabytes N] [--files N]: inflating and verifying update
// download bodies, against zlib-flate -uncompress | md5sum on the same bodies.
// Both run as child processes, so each peak memory is its own.
#include "updater/uUnpack.h"

#include "Units/MD5Ex.h"
#include "UpdatePack.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Text-like content that packs about as well as program files do.
std::string Content(std::size_t size, unsigned seed) {
    std::string out;
    out.reserve(size);
    quint32 x = 2463534242u ^ seed;
    static const char* words[] = {"Kox", "update", "platform", "0x7f45", "stock", "\n", "  ", "module", "库存", "="};
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (x % 4 == 0)
            out.push_back(static_cast<char>(x >> 8));
        else
            out += words[x % 10];
    }
    out.resize(size);
    return out;
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

Run Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = -1;
    Run run;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakKb = usage.ru_maxrss;
    run.status = status;
    return run;
}

// The measured side: every body of the list unpacked and its MD5 compared.
int VerifyAll(const QString& list) {
    QFile f(list);
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    int bad = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        QFile bodyFile(QString::fromUtf8(line.left(tab)));
        if (!bodyFile.open(QIODevice::ReadOnly))
            return 2;
        QByteArray body = bodyFile.readAll();
        QByteArray content;
        if (!updater::UnpackStream(body, &content)) {
            ++bad;
            continue;
        }
        body = QByteArray();
        const QByteArray hex = units::Md5DigestToHex(
            units::Md5Buffer(content.constData(), static_cast<std::size_t>(content.size())));
        if (hex != line.mid(tab + 1))
            ++bad;
    }
    return bad == 0 ? 0 : 1;
}

// Writes the bodies, the list of their digests and the floor's script.
int Generate(const QString& folder, int megabytes, int files) {
    const QDir dir(folder);
    QString list;
    // A missing zlib-flate must end the floor, not leave a pipe that times nothing.
    QString floorScript = QStringLiteral("set -e\ncommand -v zlib-flate > /dev/null\n");
    const std::size_t each = static_cast<std::size_t>(megabytes) * 1024 * 1024 / static_cast<std::size_t>(files);
    for (int i = 0; i < files; ++i) {
        const std::string content = Content(each, static_cast<unsigned>(i));
        const auto body = update_pack::PackBody(content);
        const QString path = dir.filePath(QStringLiteral("body%1").arg(i));
        QFile out(path);
        if (!body || !out.open(QIODevice::WriteOnly) || out.write(body->data(), static_cast<qint64>(body->size())) < 0)
            return 2;
        const QByteArray hex = units::Md5DigestToHex(units::Md5Buffer(content.data(), content.size()));
        list += path + QLatin1Char('\t') + QString::fromLatin1(hex) + QLatin1Char('\n');
        // The same work with stock tools: skip the length field, inflate, digest.
        floorScript += QStringLiteral("tail -c +5 '%1' | zlib-flate -uncompress | md5sum > /dev/null\n").arg(path);
    }
    QFile listFile(dir.filePath(QStringLiteral("list")));
    QFile script(dir.filePath(QStringLiteral("floor.sh")));
    if (!listFile.open(QIODevice::WriteOnly) || listFile.write(list.toUtf8()) < 0 ||
        !script.open(QIODevice::WriteOnly) || script.write(floorScript.toUtf8()) < 0)
        return 2;
    return 0;
}

}  // namespace

// The parent only starts children: a child's peak memory counts what it
// inherited at fork, so the parent stays small.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--verify")
        return VerifyAll(QString::fromLocal8Bit(argv[2]));
    if (argc == 5 && std::string(argv[1]) == "--generate")
        return Generate(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    int megabytes = 200, files = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--megabytes")
            megabytes = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--files")
            files = std::atoi(argv[i + 1]);
    }
    if (megabytes <= 0 || files <= 0) {
        std::fprintf(stderr, "usage: bench-update [--megabytes N] [--files N]\n");
        return 2;
    }
    char folder[] = "/tmp/bench-update-XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    const std::string self = "/proc/self/exe";
    char selfPath[4096] = {};
    if (readlink(self.c_str(), selfPath, sizeof selfPath - 1) <= 0)
        return 2;
    const std::string dir = folder;
    int rc = 1;
    if (Spawn({selfPath, "--generate", dir, std::to_string(megabytes), std::to_string(files)}).status == 0) {
        const std::string list = dir + "/list", script = dir + "/floor.sh";
        // One warm-up of each so the bodies sit in the page cache for both.
        Spawn({selfPath, "--verify", list});
        Spawn({"/bin/sh", script});
        const Run ours = Spawn({selfPath, "--verify", list});
        const Run floor = Spawn({"/bin/sh", script});
        if (ours.status != 0 || floor.status != 0) {
            std::fprintf(stderr, "bench-update: a run failed (ours %d, floor %d)\n", ours.status, floor.status);
        } else {
            std::printf("bodies: %d files, %d MB unpacked, %d MB each\n", files, megabytes, megabytes / files);
            std::printf("ours  (UnpackStream + MD5):              %.3f s, peak %ld kB\n", ours.seconds, ours.peakKb);
            std::printf("floor (zlib-flate -uncompress | md5sum): %.3f s, peak %ld kB (largest process of the pipe)\n",
                        floor.seconds, floor.peakKb);
            std::printf("ratio ours / floor: %.2f\n", ours.seconds / floor.seconds);
            rc = 0;
        }
    }
    Spawn({"/bin/rm", "-rf", dir});
    return rc;
}
