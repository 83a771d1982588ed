/*
 * Tests the upload run's helpers: the order in which ValidateFile refuses a file, the rounding in
 * ShowElapsed, the folder that MakeImportICFolder creates or falls back to, and the start values
 * of an upload remark. They also test TRunChain, which turns the end of each thread (check, sync,
 * compare, upload) into the next actions for the form. A run's check and sync may end in either
 * order, and the compare starts only when both have ended well.
 */
#include <gtest/gtest.h>

#include "../StockTestSupport.h"
#include "TestApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "stock/run/uImportICRun.h"

using namespace stock;

namespace {

QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Creates a file of the given size without writing data. EXPECT is used here because ASSERT cannot
// be used in a function that returns a value.
QString MakeSparse(const QTemporaryDir& dir, const char* name, qint64 size) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));
    return path;
}

TEST(ValidateFile, RefusalsInOrderWithTheirMessages) {
    QTemporaryDir dir;
    // One file exactly at the limit, one a byte over it, and one that the opener refuses.
    const QString exact = MakeSparse(dir, "exact.csv", MaxStockListBytes);
    const QString over = MakeSparse(dir, "over.csv", MaxStockListBytes + 1);
    const QString locked = MakeSparse(dir, "locked.csv", 10);
    // Tests run as root, who can open anything: the opener stands in.
    const TFileOpener opener = [&](const QString& p, QString* reason) {
        *reason = QStringLiteral("Permission denied");
        return p != locked;
    };
    // The checks run in order: blank name, then missing file or directory, then kind, then open,
    // then size. Kinds 0 and 3 pass while 4 is refused, and the limit is inclusive. The file page
    // is shown for name, file and size refusals, but not for kind or open refusals.
    struct Case {
        QString name;
        int kind;
        TValidateResult result;
        const char16_t* message;
        bool filePage;
    } cases[] = {
        {QStringLiteral("  "), 0, TValidateResult::NoName, u"请选择要上传的文件!", true},
        {dir.filePath(QStringLiteral("gone.csv")), 0, TValidateResult::NoFile, u"文件不存在,请重新选择!", true},
        {dir.path(), 0, TValidateResult::NoFile, u"文件不存在,请重新选择!", true},
        {exact, 4, TValidateResult::BadKind, u"请选择库存上传类型!", false},
        {locked, 0, TValidateResult::CannotOpen, u"文件打开出错，请确认文件不是打开状态!", false},
        {over, 3, TValidateResult::TooLarge, u"文件大小不能超过5M!", true},
        {exact, 3, TValidateResult::Ok, u"", false},
    };
    for (const Case& c : cases) {
        const TValidation v = ValidateFile(c.name, c.kind, opener);
        EXPECT_EQ(v.Result, c.result) << c.name.toStdString();
        EXPECT_EQ(v.Message, U(c.message)) << c.name.toStdString();
        EXPECT_EQ(v.ShowFilePage, c.filePage) << c.name.toStdString();
    }
}

// Milliseconds are rounded half to even into seconds: 2500→2, 3500→4, 2501→3, and 61500→62, shown
// as 1 minute 2 seconds. An end just before the start gives 0 seconds. A start near the top of the
// 32-bit range wraps to 0x2000 = 8192 ms, shown as 8 seconds. An hour is shown as 60 minutes.
TEST(ShowElapsed, RoundsHalfToEvenAndSurvivesTheWrap) {
    struct Case {
        std::uint32_t start, end;
        const char16_t* text;
    } cases[] = {
        {1000, 995, u"总共耗时 : 0分0秒"},
        {0, 2500, u"总共耗时 : 0分2秒"},
        {0, 3500, u"总共耗时 : 0分4秒"},
        {0, 2501, u"总共耗时 : 0分3秒"},
        {100, 61600, u"总共耗时 : 1分2秒"},
        {0xFFFFF000u, 0x00001000u, u"总共耗时 : 0分8秒"},
        {0, 3600000, u"总共耗时 : 60分0秒"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowElapsed(c.start, c.end), U(c.text)) << c.start << " " << c.end;
}

TEST(MakeImportICFolder, PrivateFallbackWhenTheUserFolderCannotBeMade) {
    QTemporaryDir dir;
    testsupport::ScopedRuntimeDir runtime;
    // The user folder is "S_" plus the id under the base folder, and the import folder inside it
    // ends with a slash.
    const QString user = UserFolderFor(dir.path(), QStringLiteral("4711"));
    EXPECT_EQ(user, dir.filePath(QStringLiteral("S_4711")));
    EXPECT_EQ(MakeImportICFolder(user), user + QStringLiteral("/ImportIC/"));
    EXPECT_TRUE(QFileInfo(user + QStringLiteral("/ImportIC")).isDir());

    // A file where the user folder should be.
    const QString blocked = dir.filePath(QStringLiteral("S_1"));
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // With a file blocking the user folder, the import folder falls back to the runtime directory,
    // and neither group nor others can read it.
    const QString fallback = MakeImportICFolder(blocked);
    EXPECT_EQ(fallback, runtime.Path() + QStringLiteral("/ImportIC/"));
    EXPECT_EQ(QFileInfo(fallback).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(StartedUpLoadRemark, StartValuesOfAnUpload) {
    // The given priority sets both Priority and ImportStatus. Status starts at 2, every counter
    // starts at 0, and the file name is fixed with two blanks.
    const TUpLoadRemark r = StartedUpLoadRemark(9, QStringLiteral("M"));
    EXPECT_EQ(r.Priority, 9);
    EXPECT_EQ(r.ImportStatus, 9);
    EXPECT_EQ(r.ExcelFile, QStringLiteral("IC  UpLoad"));
    EXPECT_EQ(r.OverWrite, QStringLiteral("M"));
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.TotalRow + r.FilterRow + r.RepeatRow + r.CurRow + r.IsCompactVersion, 0);
    EXPECT_TRUE(r.FilterNote.isEmpty());
}

// The termination handlers in every order with every outcome.
TEST(RunChain, HandlersInEitherOrder) {
    enum TEnd { CheckOk, CheckFail, SyncOk, SyncFail };
    struct Case {
        const char* name;
        TEnd first, second;
        bool enableAfterFirst, stopAfterFirst, compareAfterSecond, enableAfterSecond;
    } cases[] = {
        {"check then sync, both fine", CheckOk, SyncOk, false, false, true, false},
        {"sync then check, both fine", SyncOk, CheckOk, false, false, true, false},
        {"check fails first", CheckFail, SyncOk, false, true, false, true},
        {"sync fails first", SyncFail, CheckOk, false, true, false, true},
        {"check fails after sync", SyncOk, CheckFail, false, false, false, true},
        {"sync fails after check", CheckOk, SyncFail, false, false, false, true},
        {"both fail", CheckFail, SyncFail, false, true, false, true},
    };
    for (const Case& c : cases) {
        TRunChain chain;
        ASSERT_TRUE(chain.Start(true)) << c.name;
        // While a run is going, another Start is refused whatever its argument.
        EXPECT_FALSE(chain.Start(false)) << c.name;  // one run at a time
        auto end = [&](TEnd e) {
            switch (e) {
            case CheckOk: return chain.CheckTerminated(true);
            case CheckFail: return chain.CheckTerminated(false);
            case SyncOk: return chain.SyncTerminated(true);
            case SyncFail: return chain.SyncTerminated(false);
            }
            // Only reached for a value outside the enum; it keeps every path returning.
            return TRunChain::TActions{};
        };
        const auto a1 = end(c.first);
        EXPECT_EQ(a1.EnableControls, c.enableAfterFirst) << c.name;
        EXPECT_EQ(a1.StopSync || a1.StopCheck, c.stopAfterFirst) << c.name;
        EXPECT_FALSE(a1.StartCompare) << c.name;
        EXPECT_FALSE(chain.Idle()) << c.name;
        const auto a2 = end(c.second);
        EXPECT_EQ(a2.StartCompare, c.compareAfterSecond) << c.name;
        EXPECT_EQ(a2.EnableControls, c.enableAfterSecond) << c.name;
        EXPECT_EQ(chain.Idle(), !c.compareAfterSecond) << c.name;
    }
}

TEST(RunChain, CheckOnlyAndTheRestOfAnUpload) {
    TRunChain check;
    ASSERT_TRUE(check.Start(false));
    // A run with check only ends with the check: controls come back, the elapsed time is shown and
    // no compare starts.
    const auto a = check.CheckTerminated(true);
    EXPECT_TRUE(a.EnableControls);
    EXPECT_TRUE(a.ShowElapsed);
    EXPECT_FALSE(a.StartCompare);
    EXPECT_TRUE(check.Idle());

    TRunChain up;
    ASSERT_TRUE(up.Start(true));
    up.CheckTerminated(true);
    ASSERT_TRUE(up.SyncTerminated(true).StartCompare);
    EXPECT_FALSE(up.Start(true));
    // A failed compare ends the upload run with the controls enabled and no upload started.
    const auto failed = up.CompareTerminated(false);
    EXPECT_TRUE(failed.EnableControls);
    EXPECT_FALSE(failed.StartUpload);
    EXPECT_TRUE(up.Idle());

    ASSERT_TRUE(up.Start(true));
    up.SyncTerminated(true);
    up.CheckTerminated(true);
    const auto compared = up.CompareTerminated(true);
    // A successful compare starts the upload and keeps the controls disabled until the upload
    // ends.
    EXPECT_TRUE(compared.StartUpload);
    EXPECT_FALSE(compared.EnableControls);
    EXPECT_FALSE(up.Start(true));  // the upload thread runs
    EXPECT_TRUE(up.UploadTerminated(true).EnableControls);
    EXPECT_TRUE(up.Idle());
}

}  // namespace
