// .xls (BIFF) stock lists through freexl, in a program of its own.
#include <freexl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "stock/lists/uCellText.h"
#include "platform/Process.h"
#include "platform/ShellFolders.h"
#include "stock/lists/uStockListReader.h"
#include "stock/lists/uXlsCellStream.h"
#include "stock/lists/uXlsSheetExtent.h"

namespace stock {

namespace {

// Files the form takes are far smaller; a larger one goes to the library as it is.
constexpr qint64 kMaxScannedBytes = 64ll * 1024 * 1024;

// The file itself, or a copy (in `trimmed`) whose sheets declare only the
// cells they hold, so that the library sets no slot aside for the others;
// and the first sheet's values with their formats, read here.
QString OpenedPath(const QString& path, QTemporaryFile& trimmed, TXlsValueCells& values) {
    QFile file(path);
    if (file.size() > kMaxScannedBytes || !file.open(QIODevice::ReadOnly))
        return path;
    TXlsScan scan;
    try {
        scan = ScanXlsWorkbook(file.readAll());
    } catch (const EStockListError& e) {
        throw EStockListError(e.Message() + QStringLiteral(": ") + path);
    }
    values = std::move(scan.Values);
    const std::optional<QByteArray>& cut = scan.Trimmed;
    trimmed.setFileTemplate(QDir::tempPath() + QStringLiteral("/kox-list-XXXXXX.xls"));
    if (!cut || !trimmed.open() || trimmed.write(*cut) != cut->size() || !trimmed.flush())
        return path;
    return trimmed.fileName();
}

// A cell as the library gives it, where the workbook's own records hold no
// value for it (texts; a file too large to be looked at here).
QString CellText(quint8 type, qint32 number, double real, const QString& text) {
    switch (type) {
    case FREEXL_CELL_INT: return QString::number(number);
    case FREEXL_CELL_DOUBLE: return NumberCellText(real);
    case FREEXL_CELL_DATE: return IsoDateText(text, QLatin1String(DefaultDateFormat));
    case FREEXL_CELL_DATETIME: return IsoDateText(text, QLatin1String(DefaultDateTimeFormat));
    case FREEXL_CELL_TIME: return IsoDateText(text, QLatin1String(DefaultTimeFormat));
    default: return text;
    }
}

// The program beside ours, else the one of this build (tests run elsewhere).
// Tests name a stand-in that misbehaves, to see it refused.
QString ReaderProgram() {
    if (const QString standIn = qEnvironmentVariable("KOX_TEST_XLS_READER"); !standIn.isEmpty())
        return standIn;
    const QString beside = platform::FindFileNoCase(platform::ProgramFolder(), QLatin1String(XlsReaderProgramName));
    return beside.isEmpty() ? QStringLiteral(KOX_XLS_READER_BUILT) : beside;
}

// Frames of the reader's output, taken as they come: only the list's
// columns, cells in order, texts within what is sent.
class TCellFrames {
public:
    TCellFrames(TStockGrid& grid, TSheetBudget& budget, const TXlsValueCells& values, const QString& path)
        : FGrid(grid), FBudget(budget), FValues(values), FPath(path) {}

    // The cells the library left out (a formula's saved value or text):
    // those the workbook's records hold where no frame put a text.
    void AddValuesLeftOut() {
        FValues.ForEach(
            [this](quint32 row, quint16 column) {
                if (row < FGrid.size() && column < FGrid[row].size() && !FGrid[row][column].isEmpty())
                    return;
                Put(row, column, *FValues.Text(row, column));
            },
            true);
    }

    void Feed(const char* p, qsizetype n) {
        FPending.append(p, n);
        qsizetype at = 0;
        while (!FEnded && Take(at))
            ;
        FPending.remove(0, at);
        if (FEnded && !FPending.isEmpty())
            Bad(QStringLiteral("output after its end"));
    }
    bool Ended() const { return FEnded; }

private:
    template <class T>
    bool Read(qsizetype& at, T& value) const {
        if (FPending.size() - at < qsizetype(sizeof value))
            return false;
        std::memcpy(&value, FPending.constData() + at, sizeof value);
        at += qsizetype(sizeof value);
        return true;
    }

    // One frame from `at`, moving past it; false when it is not all there yet.
    bool Take(qsizetype& at) {
        qsizetype p = at;
        quint32 row = 0;
        quint16 column = 0;
        quint8 type = 0;
        if (!Read(p, row) || !Read(p, column) || !Read(p, type))
            return false;
        if (row == kXlsEndRow) {
            FEnded = true;
            at = p;
            return true;
        }
        // Past the rows a sheet has, or the list's columns, or before the
        // last cell: the reader is not to be trusted with more.
        if (row >= kXlsMaxRows)
            Bad(QStringLiteral("a cell in row %1, past the %2 rows of a sheet").arg(row).arg(kXlsMaxRows));
        if (column >= kXlsCellColumns || (qint64(row) << 16 | column) < FNext)
            Bad(QStringLiteral("cell %1,%2 out of place").arg(row).arg(column));
        qint32 number = 0;
        double real = 0;
        QString text;
        if (type == FREEXL_CELL_INT) {
            if (!Read(p, number))
                return false;
        } else if (type == FREEXL_CELL_DOUBLE) {
            if (!Read(p, real))
                return false;
        } else {
            quint32 n = 0;
            if (!Read(p, n))
                return false;
            if (n > kXlsMaxTextBytes)
                Bad(QStringLiteral("a text of %1 bytes").arg(n));
            if (FPending.size() - p < qsizetype(n))
                return false;
            text = QString::fromUtf8(FPending.constData() + p, n);
            p += n;
        }
        at = p;
        FNext = (qint64(row) << 16 | column) + 1;
        // A number, date, time or true/false shows through its own format,
        // read from the workbook; the library's guess only for the rest.
        const bool valueType = type == FREEXL_CELL_INT || type == FREEXL_CELL_DOUBLE || type == FREEXL_CELL_DATE ||
                               type == FREEXL_CELL_DATETIME || type == FREEXL_CELL_TIME;
        const std::optional<QString> own = valueType ? FValues.Text(row, column) : std::nullopt;
        Put(row, column, own ? *own : CellText(type, number, real, text));
        return true;
    }

    void Put(quint32 row, quint16 column, const QString& text) {
        const QString cell = CellLimit(text);
        if (cell.isEmpty())
            return;
        FBudget.Take(cell.size());
        if (FGrid.size() <= row)
            FGrid.resize(std::size_t(row) + 1);
        QStringList& cells = FGrid[row];
        while (cells.size() <= column)
            cells.append(QString());
        cells[column] = cell;
    }

    [[noreturn]] void Bad(const QString& what) const {
        throw EStockListError(QStringLiteral("the .xls reader's output is broken (%1): %2").arg(what, FPath));
    }

    TStockGrid& FGrid;
    TSheetBudget& FBudget;
    const TXlsValueCells& FValues;
    QString FPath;
    QByteArray FPending;
    qint64 FNext = 0;  // the least row and column the next cell may have
    bool FEnded = false;
};

class TPipes {
public:
    int Out[2] = {-1, -1};
    int Err[2] = {-1, -1};
    ~TPipes() {
        for (int fd : {Out[0], Out[1], Err[0], Err[1]})
            if (fd >= 0)
                close(fd);
    }
    static void Close(int& fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

}  // namespace

// The library reads the file in KoxXlsReader, a program of its own that
// bounds its memory and time: a fault of it, or a file that costs it more
// than a list can, ends that program and fails the load, never Kox.
TStockGrid ReadXlsFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw EStockListError(QStringLiteral("cannot open %1").arg(path));
    QTemporaryFile trimmed;
    TXlsValueCells values;
    const QString opened = OpenedPath(path, trimmed, values);
    TStockGrid grid;
    TSheetBudget budget(path);
    TCellFrames frames(grid, budget, values, path);
    if (values.ReadHere()) {
        // A workbook the library cannot read, read here from its records.
        frames.AddValuesLeftOut();
        return grid;
    }
    const QString program = ReaderProgram();

    TPipes pipes;
    if (pipe2(pipes.Out, O_CLOEXEC) != 0 || pipe2(pipes.Err, O_CLOEXEC) != 0)
        throw EStockListError(QStringLiteral("cannot start the .xls reader: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    QString error;
    const pid_t pid = platform::StartProgramPassing(QString(), program, {opened},
                                                    {{pipes.Out[1], STDOUT_FILENO}, {pipes.Err[1], STDERR_FILENO}}, &error);
    TPipes::Close(pipes.Out[1]);
    TPipes::Close(pipes.Err[1]);
    if (pid <= 0)
        throw EStockListError(QStringLiteral("the .xls reader: %1").arg(error));

    QByteArray errors;
    QString failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kXlsReaderDeadlineMs);
    try {
        pollfd fds[2] = {{pipes.Out[0], POLLIN, 0}, {pipes.Err[0], POLLIN, 0}};
        for (int open = 2; open > 0;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                failure = QStringLiteral("the .xls reader took longer than %1 s").arg(kXlsReaderDeadlineMs / 1000);
                break;
            }
            const int ready = poll(fds, 2, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            for (int i = 0; i < 2 && ready > 0; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0 && i == 0)
                    frames.Feed(buffer, qsizetype(n));
                else if (n > 0 && errors.size() < 4096)
                    errors.append(buffer, std::min<qsizetype>(n, 4096 - errors.size()));
                else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    } catch (...) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw;
    }
    if (!failure.isEmpty())
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    if (failure.isEmpty() && WIFSIGNALED(status))
        failure = QStringLiteral("the .xls reader ended by signal %1").arg(WTERMSIG(status));
    else if (failure.isEmpty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !frames.Ended()))
        failure = QStringLiteral("the .xls reader failed (exit code %1)").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (!failure.isEmpty()) {
        const QString reason = QString::fromUtf8(errors).trimmed();
        throw EStockListError(failure + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) +
                              QStringLiteral(": ") + path);
    }
    frames.AddValuesLeftOut();
    return grid;
}

}  // namespace stock
