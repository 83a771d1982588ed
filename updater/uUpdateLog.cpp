/*
 * Builds one log line (process id, local time, the text via platform::ToAnsi, CR LF) and appends
 * it with a single write, opening and closing the file on each call.
 */
#include "updater/uUpdateLog.h"

#include "platform/Ansi.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace updater {

QByteArray FormatLogLine(qint64 pid, const QDateTime& time, const QString& text) {
    QByteArray line = QByteArray::number(pid);
    line += ' ';
    line += time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1();
    line += "  ";
    line += platform::ToAnsi(text);
    line += "\r\n";
    return line;
}

void AppendUpdateLog(const QString& folder, const QString& text) {
    const QByteArray line = FormatLogLine(::getpid(), QDateTime::currentDateTime(), text);
    const QByteArray path = QFile::encodeName(folder + QLatin1String(UpdateLogFileName));
    // O_APPEND puts each write at the current end even when several processes share the file, and
    // O_NOFOLLOW makes the open fail on a link; a new file gets mode 0600.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line keeps lines of concurrent updaters whole.
    const ssize_t written = ::write(fd, line.constData(), std::size_t(line.size()));
    (void)written;
    ::close(fd);
}

}  // namespace updater
