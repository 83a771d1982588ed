// bench-update [--megabytes N] [--files N] [--entries N]: inflating and
// verifying update download bodies, against zlib-flate -uncompress | md5sum
// on the same bodies; and the loading and comparison of two version
// descriptions of N entries each, against a plain stream-reader pass over the
// same files and the same index of names and look-ups in a plain loop.
// Each runs as a child process, so each peak memory is its own.
#include "updater/uUnpack.h"
#include "updater/uUpdateComm.h"

#include "Units/MD5Ex.h"
#include "UpdatePack.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>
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
        const QByteArray body = bodyFile.readAll();
        // As the download does it: in pieces, digested as they come.
        units::TMd5Context md5;
        units::Md5Init(md5);
        updater::TBodyUnpacker unpacker([&md5](const char* data, qint64 size) {
            units::Md5Update(md5, data, static_cast<std::size_t>(size));
            return true;
        });
        if (!unpacker.Feed(body.constData(), body.size()) || !unpacker.Finish()) {
            ++bad;
            continue;
        }
        units::TMd5Digest digest;
        units::Md5Final(md5, digest);
        const QByteArray hex = units::Md5DigestToHex(digest);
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

// Short names (four base-36 digits) keep 300,000 entries under the
// description's size limit, as real ones of that many would have to be.
QByteArray EntryName(int i) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray name(4, '0');
    for (int k = 3; k >= 0; --k, i /= 36)
        name[k] = digits[i % 36];
    return name;
}

// The installed list: every 100th entry repeats the name before it (the
// first one counts). The new list: the same names in another order, every
// 16th with a newer version, every 50th a file not installed yet.
int GenerateLists(const QString& folder, int entries) {
    QByteArray local, remote;
    const QByteArray head = "<VersionList><UpdateServer><S proto=\"http\" url=\"http://127.0.0.1/\"/></UpdateServer><UpdateFiles>\n";
    const QByteArray tail = "</UpdateFiles></VersionList>\n";
    for (int j = 0; j < entries; ++j)
        local += "<f sname=\"" + EntryName(j % 100 == 99 ? j - 1 : j) + "\" size=\"1\"/>\n";
    for (int i = 0; i < entries; ++i) {
        const int name = i % 50 == 49 ? entries + i : static_cast<int>((qint64(i) * 7919) % entries);
        remote += "<f sname=\"" + EntryName(name) + (i % 16 == 0 ? "\" ver=\"2" : "") + "\" size=\"1\"/>\n";
    }
    const QDir dir(folder);
    for (const auto& [name, body] : {std::pair{"local.xml", local}, std::pair{"remote.xml", remote}}) {
        QFile out(dir.filePath(QLatin1String(name)));
        if (!out.open(QIODevice::WriteOnly) || out.write(head + body + tail) < 0)
            return 2;
    }
    return 0;
}

// The floor of loading: the same two files read and passed through a plain
// stream reader, every token, nothing kept.
bool PlainPass(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(f.readAll());
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The measured side of the comparison; prints its figures.
int CompareLists(const QString& folder) {
    const QDir dir(folder);
    const QString remoteFile = dir.filePath(QStringLiteral("remote.xml")), localFile = dir.filePath(QStringLiteral("local.xml"));
    // The floor's copy of what the comparison reads: each list's names and versions.
    struct TEntry {
        QString name, version;
    };
    std::vector<TEntry> locals, remotes;
    for (const auto& [file, entries] : {std::pair{&localFile, &locals}, std::pair{&remoteFile, &remotes}}) {
        updater::TUpdateFileVersion list;
        list.LoadFromFile(*file);
        for (int j = 0; j < list.FileCount(); ++j)
            entries->push_back({list.GetFileInfo(j)->LocalName, list.GetFileInfo(j)->Version});
    }
    // Best of three for loading and its floor, best of five for comparing
    // and its floor, so a busy machine disturbs each pair alike.
    QElapsedTimer timer;
    double load = 1e9, loadFloor = 1e9;
    updater::TVersionCompare compare;
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        if (!compare.LoadVersion(remoteFile, localFile)) {
            std::fprintf(stderr, "bench-update: the descriptions do not load: %s\n",
                         compare.RemoteVersion().LastError().toLocal8Bit().constData());
            return 2;
        }
        load = std::min(load, timer.nsecsElapsed() / 1e9);
        timer.restart();
        if (!PlainPass(remoteFile) || !PlainPass(localFile))
            return 2;
        loadFloor = std::min(loadFloor, timer.nsecsElapsed() / 1e9);
    }

    double ours = 1e9, floor = 1e9;
    qsizetype indexSize = 0;
    for (int round = 0; round < 5; ++round) {
        timer.restart();
        if (!compare.Compare())
            return 2;
        ours = std::min(ours, timer.nsecsElapsed() / 1e9);
        timer.restart();
        // The same work in a plain loop: the index of the installed names,
        // then every new entry looked up in it and its version compared.
        QHash<QString, int> index;
        index.reserve(static_cast<qsizetype>(locals.size()));
        for (int j = static_cast<int>(locals.size()) - 1; j >= 0; --j)
            index.insert(locals[static_cast<std::size_t>(j)].name, j);
        std::vector<int> fetch;
        for (int i = 0; i < static_cast<int>(remotes.size()); ++i) {
            const TEntry& remote = remotes[static_cast<std::size_t>(i)];
            const auto found = index.constFind(remote.name);
            if (found == index.cend() || remote.version > locals[static_cast<std::size_t>(*found)].version)
                fetch.push_back(i);
        }
        floor = std::min(floor, timer.nsecsElapsed() / 1e9);
        indexSize = index.size();
        if (fetch.size() != static_cast<std::size_t>(compare.UpdateFileCount())) {
            std::fprintf(stderr, "bench-update: the floor finds %zu to fetch, the comparison %d\n", fetch.size(),
                         compare.UpdateFileCount());
            return 2;
        }
    }
    std::printf("descriptions: %d entries each, %lld names installed, %.1f MB new list\n",
                compare.RemoteVersion().FileCount(), static_cast<long long>(indexSize),
                QFileInfo(remoteFile).size() / 1e6);
    std::printf("ours  (TVersionCompare::LoadVersion, both lists):  %.3f s\n", load);
    std::printf("floor (a plain stream-reader pass over both files): %.3f s\n", loadFloor);
    std::printf("ratio ours / floor: %.2f\n", load / loadFloor);
    std::printf("ours  (TVersionCompare::Compare, %d to fetch):  %.3f s\n", compare.UpdateFileCount(), ours);
    std::printf("floor (the same index and look-ups in a plain loop):  %.3f s\n", floor);
    std::printf("ratio ours / floor: %.2f\n", ours / floor);
    std::printf("load + compare: %.3f s, floor %.3f s\n", load + ours, loadFloor + floor);
    std::fflush(stdout);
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
    if (argc == 4 && std::string(argv[1]) == "--generate-lists")
        return GenerateLists(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "--compare")
        return CompareLists(QString::fromLocal8Bit(argv[2]));
    int megabytes = 200, files = 20, entries = 300000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--megabytes")
            megabytes = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--files")
            files = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--entries")
            entries = std::atoi(argv[i + 1]);
    }
    if (megabytes <= 0 || files <= 0 || entries <= 0) {
        std::fprintf(stderr, "usage: bench-update [--megabytes N] [--files N] [--entries N]\n");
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
            std::printf("ours  (unpacked in pieces + MD5):        %.3f s, peak %ld kB\n", ours.seconds, ours.peakKb);
            std::printf("floor (zlib-flate -uncompress | md5sum): %.3f s, peak %ld kB (largest process of the pipe)\n",
                        floor.seconds, floor.peakKb);
            std::printf("ratio ours / floor: %.2f\n", ours.seconds / floor.seconds);
            rc = 0;
        }
    }
    if (rc == 0 && Spawn({selfPath, "--generate-lists", dir, std::to_string(entries)}).status == 0) {
        std::fflush(stdout);
        const Run compare = Spawn({selfPath, "--compare", dir});
        if (compare.status != 0) {
            std::fprintf(stderr, "bench-update: the comparison failed (%d)\n", compare.status);
            rc = 1;
        } else {
            std::printf("loading and comparison peak %ld kB\n", compare.peakKb);
        }
    }
    Spawn({"/bin/rm", "-rf", dir});
    return rc;
}
