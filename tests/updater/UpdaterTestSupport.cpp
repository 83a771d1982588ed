/*
 * Implements the support helpers for the updater tests. It writes and reads folder trees, finds a
 * child process through /proc and packs content with update_pack. It also streams very large
 * zero-filled packed bodies chunk by chunk along with their MD5, picks a loopback port where
 * nothing listens, and builds a download file entry for given content.
 */
#include "UpdaterTestSupport.h"

#include "UpdatePack.h"

#include <QDir>
#include <QDirIterator>

#include <arpa/inet.h>
#include <zlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace updater_test {

// Keys are paths relative to root, and WriteFile creates any subfolders they need.
void WriteTree(const QString& root, const Tree& tree) {
    for (auto it = tree.begin(); it != tree.end(); ++it)
        WriteFile(root + QLatin1Char('/') + it.key(), it.value());
}

// Scans /proc and returns the first entry, in listing order, whose parent pid is parent. Entries
// without a stat file read as empty and never match.
pid_t ChildOf(pid_t parent) {
    if (parent <= 0)
        return 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // "pid (name) state ppid ...": the name may hold anything.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent)
            return pid_t(entry.toLongLong());
    }
    return 0;
}

Tree ReadTree(const QString& root) {
    Tree tree;
    // Hidden and system files are included, but folders are not entries, so an empty folder leaves
    // no trace.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), ReadFile(path));
    }
    return tree;
}

QByteArray Pack(const QByteArray& content) {
    // Takes the packed body out of PackBody's result.
    return QByteArray::fromStdString(update_pack::PackBody(content.toStdString()).value());
}

void ZeroBody(qint64 chunks, const std::function<void(const QByteArray&)>& piece) {
    // Emits a 4-byte length, then the deflate stream: the first chunk, the repeated second chunk,
    // then a finishing tail whose last four bytes are overwritten with the check value of all
    // chunks.
    const QByteArray zeros(ZeroChunkBytes, '\0');
    // A full flush makes each chunk's packed form stand alone, so every
    // chunk after the first packs to the same bytes, and the check value
    // of the whole is combined from the chunk's.
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    auto deflateChunk = [&](const QByteArray& in, int flush) {
        // deflateBound plus 64 spare bytes leaves room for all of one call's output, so a single
        // deflate call is enough.
        QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(in.size())) + 64), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        zs.avail_in = static_cast<uInt>(in.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, flush);
        // Trims the buffer to the bytes actually written.
        out.resize(out.size() - zs.avail_out);
        return out;
    };
    const qint64 length = chunks * ZeroChunkBytes;
    QByteArray field(4, '\0');
    for (int i = 0; i < 4; ++i)
        field[i] = static_cast<char>((static_cast<quint32>(length) >> (8 * i)) & 0xFF);
    piece(field);
    // The first piece carries the stream header, so only the second is repeated.
    const QByteArray first = deflateChunk(zeros, Z_FULL_FLUSH);
    const QByteArray other = deflateChunk(zeros, Z_FULL_FLUSH);
    QByteArray tail = deflateChunk(QByteArray(), Z_FINISH);
    deflateEnd(&zs);
    piece(first);
    for (qint64 i = 1; i < chunks; ++i)
        piece(other);
    const uLong chunkCheck = adler32(1, reinterpret_cast<const Bytef*>(zeros.constData()), static_cast<uInt>(zeros.size()));
    uLong check = chunkCheck;
    // Combines the per-chunk Adler-32 values by length instead of running over the whole body.
    for (qint64 i = 1; i < chunks; ++i)
        check = adler32_combine(check, chunkCheck, ZeroChunkBytes);
    for (int i = 0; i < 4; ++i)
        tail[tail.size() - 4 + i] = static_cast<char>((check >> (8 * (3 - i))) & 0xFF);
    piece(tail);
}

// Feeds the same zero buffer chunks times, giving the digest of the body that ZeroBody streams.
QString ZeroMd5(qint64 chunks) {
    const QByteArray zeros(ZeroChunkBytes, '\0');
    units::TMd5Context context;
    units::Md5Init(context);
    for (qint64 i = 0; i < chunks; ++i)
        units::Md5Update(context, zeros.constData(), static_cast<std::size_t>(zeros.size()));
    units::TMd5Digest digest;
    units::Md5Final(context, digest);
    return QString::fromLatin1(units::Md5DigestToHex(digest));
}

int ClosedPort() {
    // Binds to port 0 on loopback so the system picks a free port, reads that port back, then
    // closes the socket so nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

updater::TDownloadFile FileFor(const QString& relative, const QByteArray& content) {
    QString local = relative;
    // For example "a/b.txt" becomes sname "\a\b.txt". The digest is of the raw content, and the
    // size is the packed size.
    local.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return {relative, QLatin1Char('\\') + local, Md5Hex(content), static_cast<std::int32_t>(Pack(content).size())};
}

}  // namespace updater_test
