/*
 * Tests WriteICError, which appends one time-stamped line per call to ic_error.txt in the folder
 * set by SetImportICFolder. The tests check that the text is encoded in the ANSI code page with CR
 * LF endings, and that line breaks inside the text become spaces. They also check that lines from
 * several threads stay whole and that write failures are dropped without an error. The fixture
 * sets the folder, with a trailing slash, before each test and clears it after.
 */
#include "stock/run/uICError.h"

#include "platform/Ansi.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace stock;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ICErrorTest : public ::testing::Test {
protected:
    void SetUp() override { SetImportICFolder(dir.path() + QLatin1Char('/')); }
    void TearDown() override { SetImportICFolder(QString()); }
    QString LogPath() const { return dir.filePath(QStringLiteral("ic_error.txt")); }
    QTemporaryDir dir;
};

TEST_F(ICErrorTest, LinesInTheAnsiCodePage) {
    WriteICError(QStringLiteral("取 Session : 超时"));
    WriteICError(QStringLiteral("second"));
    const QByteArray bytes = ReadAll(LogPath());
    // Each line is the stamp, a blank, the text and CR LF. The UTF-8 bytes of the text are absent,
    // which shows the text was converted to the ANSI code page.
    EXPECT_TRUE(bytes.contains(platform::ToAnsi(QStringLiteral(" 取 Session : 超时\r\n"))));
    EXPECT_FALSE(bytes.contains(QStringLiteral("超时").toUtf8()));
    const QStringList lines = platform::FromAnsi(bytes).split(QStringLiteral("\r\n"));
    // Two lines plus the empty part after the final CR LF make 3 parts.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d second$"));
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

// Each entry is one time-stamped line, whatever breaks a server put in its message.
TEST_F(ICErrorTest, ALineBreakInTheTextStaysOnItsLine) {
    // Each CR LF pair, lone LF or lone CR becomes one space. For example, "a\r\n\r\nb" becomes "a
    // b", and the CR LF before three spaces gives four spaces.
    const char* texts[] = {"取 Session : 参数错误\r\n   at Tarsk.WCF", "Code:1 a\nb", "Code:1 a\rb", "Code:1 a\r\n\r\nb"};
    for (const char* t : texts)
        WriteICError(QString::fromUtf8(t));
    const QStringList lines = platform::FromAnsi(ReadAll(LogPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList expected{QStringLiteral("取 Session : 参数错误    at Tarsk.WCF"), QStringLiteral("Code:1 a b"),
                               QStringLiteral("Code:1 a b"), QStringLiteral("Code:1 a  b")};
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('|')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].contains(QLatin1Char('\r')) || lines[i].contains(QLatin1Char('\n')));
        // `mid(20)` skips the 19-character stamp and its blank.
        EXPECT_EQ(lines[i].mid(20), expected[i]);
    }
}

TEST_F(ICErrorTest, WholeLinesFromSeveralThreads) {
    constexpr int Threads = 6;
    constexpr int Lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < Lines; ++i)
                WriteICError(QStringLiteral("线程 %1 行 %2 ").arg(t).arg(i) + QString(100, QLatin1Char('x')));
        });
    for (auto& w : workers)
        w.join();
    const QStringList lines = platform::FromAnsi(ReadAll(LogPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // 6 threads × 200 lines = 1200 lines. Each must match the whole pattern, so no line was cut
    // into or mixed with another.
    ASSERT_EQ(lines.size(), Threads * Lines);
    const QRegularExpression whole(QStringLiteral("^\\S+ \\S+ 线程 \\d 行 \\d+ x{100}$"));
    for (const QString& l : lines)
        ASSERT_TRUE(whole.match(l).hasMatch()) << l.toStdString();
}

// Three failing setups, none of which raises an error: no folder set, a folder that does not
// exist, and a symbolic link in place of the log file. The link's target must not be created, so
// the link is not followed.
TEST_F(ICErrorTest, FailuresAreIgnored) {
    // No folder yet, a folder that does not exist, a link in place of the file.
    SetImportICFolder(QString());
    WriteICError(QStringLiteral("dropped"));
    SetImportICFolder(dir.filePath(QStringLiteral("missing/")));
    WriteICError(QStringLiteral("dropped"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    QDir().mkpath(dir.filePath(QStringLiteral("linked")));
    ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("linked/ic_error.txt"))));
    SetImportICFolder(dir.filePath(QStringLiteral("linked/")));
    WriteICError(QStringLiteral("dropped"));
    EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
