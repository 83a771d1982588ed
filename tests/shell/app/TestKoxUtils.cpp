/*
 * Checks the Kox helper functions in-process: writing the log, URL encoding, splitting on tabs,
 * converting times, making GUIDs, looking up plugin commands, checking path components, ASCII case
 * rules and reading the main client's shared block. WriteLog, InitShareMemory, ShareMemory,
 * ShareUserInfo and AppPath are globals, so each test that uses them sets AppPath to its own
 * temporary folder first. It also resets ShareMemory and clears AppPath at the end. The
 * share-memory tests build the block as the main client would with TVemoMemory, then compare Kox's
 * copy against it byte for byte.
 */
#include "shell/app/uKoxUtils.h"

#include "TestApp.h"
#include "platform/Ansi.h"
#include "shell/app/uAppParams.h"
#include "platform/RuntimeDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <sys/file.h>

using namespace shell;

namespace {

class LogTest : public ::testing::Test {
protected:
    // The log lands at AppPath plus KOX.log, so AppPath needs its trailing slash; TearDown clears
    // it so later tests do not write into a removed folder.
    void SetUp() override { AppPath = dir.path() + QLatin1Char('/'); }
    void TearDown() override { AppPath.clear(); }
    QByteArray Log() const {
        QFile f(dir.path() + QStringLiteral("/KOX.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(LogTest, LinesAreAppendedInTheAnsiCodePageWithCrLf) {
    ASSERT_TRUE(Log().isEmpty());
    WriteLog(QStringLiteral("first"));
    WriteLog(QStringLiteral("第二行"));
    const QByteArray log = Log();
    // Splitting on '\n' alone keeps the '\r' at each line's end for the checks below, and the
    // final CRLF leaves an empty third piece.
    const QList<QByteArray> lines = log.split('\n');
    ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest
    EXPECT_TRUE(lines[2].isEmpty());
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    EXPECT_TRUE(stamp.match(QString::fromLatin1(lines[0])).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" first\r"));
    // Non-ASCII text must be written as its ANSI code page bytes, compared here against ToAnsi.
    EXPECT_TRUE(lines[1].endsWith(" " + platform::ToAnsi(QStringLiteral("第二行")) + "\r"));
}

TEST_F(LogTest, LineFormatIsTwentyFourHour) {
    const QDateTime when(QDate(2026, 3, 4), QTime(21, 5, 9));
    // The time is passed in, so the exact text can be checked: zero-padded fields, 24-hour hours,
    // one space before the message and CRLF after it.
    EXPECT_EQ(FormatLogLine(when, QStringLiteral("x")), QStringLiteral("2026-03-04 21:05:09 x\r\n"));
}

TEST_F(LogTest, UnwritableLogRaisesAndLogErrorDoesNot) {
    // The folder does not exist: WriteLog must throw EInOutError, while LogError must swallow the
    // same failure.
    AppPath = dir.path() + QStringLiteral("/missing-folder/");
    EXPECT_THROW(WriteLog(QStringLiteral("x")), EInOutError);
    EXPECT_NO_THROW(LogError(QStringLiteral("App Exception: "), QStringLiteral("boom")));
}

TEST(KoxUtils, UrlEncode) {
    struct Case {
        QString text;
        bool plus;
        QString expected;
    } cases[] = {
        {QStringLiteral("a b~\u00e9"), true, "a+b%7E%E9"},
        {QStringLiteral("a b~\u00e9"), false, "a%20b%7E%E9"},
        {QStringLiteral("\u4e2d"), true, "%4E2D"},
        {QStringLiteral("\u0100\u00ff"), true, "%100%FF"},
        {QStringLiteral("-._AZaz09"), true, "-._AZaz09"},
        {QStringLiteral("*/?&=%"), false, "%2A%2F%3F%26%3D%25"},
        {QString::fromUtf16(u"\U0001F600"), true, "%D83D%DE00"},
        {QString(), true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.text, c.plus), c.expected) << c.text.toStdString();
}

TEST(KoxUtils, SplitString) {
    struct Case {
        QString text;
        QStringList pieces;
    } cases[] = {
        {"a\tb\t\tc", {"a", "b", "", "c"}},
        {"a\t", {"a", ""}},
        {"   ", {}},
        {"\t\t", {}},
        {" a", {" a"}},
        {"abc", {"abc"}},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show SplitString clears the list first; the returned count must
        // equal the number of pieces.
        QStringList list{"stale"};
        EXPECT_EQ(SplitString(c.text, QLatin1Char('\t'), list), c.pieces.size()) << c.text.toStdString();
        EXPECT_EQ(list, c.pieces) << c.text.toStdString();
    }
}

TEST(KoxUtils, DateTimeToUnixReadsTheWallClockAsUtc) {
    // Builds local times; DateTimeToUnix reads their fields as UTC, so epoch midnight gives 0 in
    // any zone and one day later gives 86400.
    const auto at = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));  // local time
    };
    EXPECT_EQ(DateTimeToUnix(at(1970, 1, 1, 0, 0, 0, 0)), 0);
    EXPECT_EQ(DateTimeToUnix(at(1970, 1, 2, 0, 0, 0, 0)), 86400);
    // Milliseconds round to whole seconds half to even: 0.5 s gives 0, 1.5 s gives 2, 1.501 s
    // gives 2 and 1.499 s gives 1.
    EXPECT_EQ(DateTimeToUnix(at(1970, 1, 1, 0, 0, 0, 500)), 0);    // half to even
    EXPECT_EQ(DateTimeToUnix(at(1970, 1, 1, 0, 0, 1, 500)), 2);
    EXPECT_EQ(DateTimeToUnix(at(1970, 1, 1, 0, 0, 1, 501)), 2);
    EXPECT_EQ(DateTimeToUnix(at(1970, 1, 1, 0, 0, 1, 499)), 1);
    EXPECT_EQ(DateTimeToUnix(at(2024, 2, 29, 12, 0, 0, 0)), 1709208000);
}

TEST(KoxUtils, GuidAndPluginCommands) {
    const QString guid = NewGuidString();
    // 36 characters without braces, upper case only, and two calls must differ.
    EXPECT_EQ(guid.size(), 36);
    EXPECT_FALSE(guid.contains('{') || guid.contains('}'));
    EXPECT_EQ(guid, guid.toUpper());
    EXPECT_NE(guid, NewGuidString());

    // The lookup ignores case; the empty string sits at index 1 and an unknown command gives -1.
    EXPECT_EQ(IndexOfPluginCommand("icimportcommand"), 0);
    EXPECT_EQ(IndexOfPluginCommand("ICImportCommand"), 0);
    EXPECT_EQ(IndexOfPluginCommand(""), 1);
    EXPECT_EQ(IndexOfPluginCommand("other"), -1);
}

TEST(KoxUtils, PlainPathComponents) {
    for (const QString& ok : {QStringLiteral("张三"), QStringLiteral("user.name"), QStringLiteral("a b")})
        EXPECT_TRUE(IsPlainPathComponent(ok)) << ok.toStdString();
    // Empty, "." and "..", either slash and an embedded NUL are rejected, while non-ASCII text,
    // dots and spaces inside a name pass.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                              QStringLiteral("..\\x"), QString("a") + QChar(0)})
        EXPECT_FALSE(IsPlainPathComponent(bad)) << bad.toStdString();
}

TEST(KoxUtils, CaseRulesAreAsciiOnly) {
    // Only ASCII letters change case, so é and É count as different.
    EXPECT_EQ(AsciiUpperCase(QStringLiteral("abcé")), QStringLiteral("ABCé"));
    EXPECT_TRUE(AsciiSameText("NotDefined", "NOTDEFINED"));
    EXPECT_FALSE(AsciiSameText(QStringLiteral("é"), QStringLiteral("É")));
    EXPECT_TRUE(AsciiStartsText("callfunction:x", "CALLFUNCTION:"));
    EXPECT_FALSE(AsciiStartsText("CALLFUNC", "CALLFUNCTION:"));
}

TEST(KoxUtils, InitShareMemoryCopiesTheMainClientsRecord) {
    testsupport::EnsureCoreApp();
    testsupport::ScopedRuntimeDir runtime;
    QTemporaryDir dir;
    AppPath = dir.path() + QLatin1Char('/');

    const QString name = QStringLiteral("1001_张三_1");
    units::TVemoMemory mainClient;
    // Creates the block as the main client would, then fills its side of the record before Kox
    // reads it.
    mainClient.Init(platform::ToAnsi(name), 1280, "VEMO");
    units::TShareUser* block = mainClient.DataPointer();
    ASSERT_NE(block, nullptr);
    block->Userid = 1001;
    units::SetShareText(block->UserName, QStringLiteral("张三"));
    units::SetShareText(block->UserPass, QStringLiteral("密码pass"));
    units::SetShareText(block->VemoWeb, QStringLiteral("127.0.0.1:8080"));
    block->ServerTime = 1700000000;

    // Zeroed first, so the comparison below proves InitShareMemory copied the record.
    std::memset(&ShareUserInfo, 0, sizeof ShareUserInfo);
    InitShareMemory(name, nullptr);
    ASSERT_TRUE(ShareMemory && ShareMemory->DataPointer());

    // Byte-for-byte equality also shows Kox wrote its own KezKox entry back into the block, since
    // ShareUserInfo holds that entry too.
    EXPECT_EQ(std::memcmp(&ShareUserInfo, block, sizeof ShareUserInfo), 0);
    EXPECT_EQ(units::ShareText(ShareUserInfo.UserPass), QStringLiteral("密码pass"));
    EXPECT_EQ(ShareUserInfo.KezKox.Handle, ShareMemory->WndHandle());
    EXPECT_NE(ShareUserInfo.KezKox.UpdateTime, 0);
    EXPECT_EQ(ShareUserInfo.Vemo.Handle, mainClient.WndHandle());
    // A successful start writes nothing to the log.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/KOX.log")));
    // ShareMemory and AppPath are globals, so they are reset for the tests that follow.
    ShareMemory.reset();
    AppPath.clear();
}

TEST(KoxUtils, InitShareMemoryLogsABlockItCannotUse) {
    testsupport::EnsureCoreApp();
    testsupport::ScopedRuntimeDir runtime;
    QTemporaryDir dir;
    AppPath = dir.path() + QLatin1Char('/');
    const QString name = QStringLiteral("7_short_1");
    // A block file of the wrong size, held by someone else.
    QFile bad(runtime.Path() + QLatin1Char('/') + platform::ObjectFileName("map", platform::ToAnsi(name)));
    ASSERT_TRUE(bad.open(QIODevice::ReadWrite));
    bad.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    bad.write(QByteArray(100, 'x'));
    ASSERT_TRUE(bad.flush());
    ASSERT_EQ(::flock(bad.handle(), LOCK_SH), 0);
    std::memset(&ShareUserInfo, 0, sizeof ShareUserInfo);
    InitShareMemory(name, nullptr);
    QFile log(dir.path() + QStringLiteral("/KOX.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("InitShareMemory ERROR: "));
    const units::TShareUser zero{};
    // After the failure ShareUserInfo is still exactly as zeroed above: nothing partial was
    // copied.
    EXPECT_EQ(std::memcmp(&ShareUserInfo, &zero, sizeof zero), 0);
    ShareMemory.reset();
    AppPath.clear();
}
