#include "UpdaterTestSupport.h"

#include "UpdatePack.h"

#include <QDir>
#include <QDirIterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace updater_test {

void WriteTree(const QString& root, const Tree& tree) {
    for (auto it = tree.begin(); it != tree.end(); ++it)
        WriteFile(root + QLatin1Char('/') + it.key(), it.value());
}

Tree ReadTree(const QString& root) {
    Tree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), ReadFile(path));
    }
    return tree;
}

QByteArray Pack(const QByteArray& content) {
    return QByteArray::fromStdString(update_pack::PackBody(content.toStdString()).value());
}

int ClosedPort() {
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
    local.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return {relative, QLatin1Char('\\') + local, Md5Hex(content), static_cast<std::int32_t>(Pack(content).size())};
}

}  // namespace updater_test
