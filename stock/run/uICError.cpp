/*
 * Appends lines to the error log in the folder set by SetImportICFolder. One mutex guards both the
 * folder and each write, so lines from different threads never interleave. Any failure, from
 * formatting to opening or writing, is swallowed.
 */
#include "stock/run/uICError.h"

#include <mutex>

#include "platform/Ansi.h"
#include "shell/app/uKoxUtils.h"

#include <QDateTime>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace stock {

namespace {

QString& Folder() {
    static QString folder;
    return folder;
}

constexpr mode_t LogFileMode = 0600;

// Taken by WriteICError around each line.
std::mutex& ICErrorLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void SetImportICFolder(const QString& folder) {
    std::lock_guard lock(ICErrorLock());
    Folder() = folder;
}

void WriteICError(const QString& text) noexcept {
    try {
        std::lock_guard lock(ICErrorLock());
        if (Folder().isEmpty())
            return;
        const QByteArray path = QFile::encodeName(Folder() + QLatin1String(ICErrorFileName));
        // A server's message may hold line breaks; the entry stays one line.
        QString oneLine = text;
        // CR LF is replaced first, so a two-character break becomes one space rather than two.
        oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QByteArray line = platform::ToAnsi(shell::FormatLogLine(QDateTime::currentDateTime(), oneLine));
        // Never through a link planted in the folder.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, LogFileMode);
        if (fd < 0)
            return;
        qsizetype done = 0;
        // The loop is needed because write may take only part of the line. A zero or error return
        // stops it, which can leave that line cut short.
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + done, std::size_t(line.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    } catch (...) {
    }
}

}  // namespace stock
