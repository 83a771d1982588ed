// kox-stock check as a real process, alone and with platform-sim.
#include "../StockTestSupport.h"

#include "../SessionSupport.h"
#include "../StockSimSupport.h"
#include "platform/Ansi.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Folder of the sample lists, set by the build through STOCK_FIXTURES; Fixture joins a file name
// to it.
const QString kFixtures = QStringLiteral(STOCK_FIXTURES);

// Builds a QString from a UTF-16 literal, so the Chinese texts the tool prints compare code unit
// for code unit.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

// The tool's output split into lines, with empty lines dropped, so tests compare whole outputs as
// lists; stderr stays one text.
struct ToolRun {
    int code = -1;
    QStringList out;
    QString err;
};

// Runs kox-stock as a separate process through stocktest::RunKoxStock and splits only its stdout
// on '\n'.
ToolRun Tool(const QStringList& args) {
    const stocktest::ToolRun run = stocktest::RunKoxStock(args);
    return {run.code, run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), run.err};
}

QString Fixture(const char* name) { return QDir(kFixtures).filePath(QLatin1String(name)); }

// The same list as .csv, .xls and .xlsx, each checked with kind 0 into one shared folder, must
// print identical counts and notes: 2 right + 4 error + 1 dump = rows 7.
TEST(KoxStockCheck, WritesTheFormsResultFilesAndPrintsTheCounts) {
    testsupport::EnsureCoreApp();
    QTemporaryDir out;
    for (const char* list : {"stocklist.csv", "stocklist.xls", "stocklist.xlsx"}) {
        const ToolRun r = Tool({QStringLiteral("check"), Fixture(list), QStringLiteral("--kind"), QStringLiteral("0"),
                                QStringLiteral("--out"), out.path()});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // The blank row is dropped and not counted, as the form and upload count.
        EXPECT_EQ(r.out, (QStringList{QStringLiteral("rows 7"), QStringLiteral("right 2"), QStringLiteral("error 4"),
                                      QStringLiteral("dump 1"),
                                      U(u"note 型号错误 : 第 4 行 ；数量无效 : 第 5, 7, 8 行 ；上传文件中重复 : 第 3 行 ；")}))
            << list;
        // Each run must leave all three result files, so even the single duplicate gets its own
        // dump.csv.
        for (const char* name : {"right.csv", "error.csv", "dump.csv"})
            EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath(QLatin1String(name)))) << name;
    }
}

// Three ways a check fails: a missing file, a file that loads but fails the check, and a path that
// exists but cannot be opened.
TEST(KoxStockCheck, FailuresExitWithTheFormsMessage) {
    testsupport::EnsureCoreApp();
    QTemporaryDir out;
    // CSV text under a .txt name; its expected output is a load message on its own line, then the
    // failure.
    const QString notes = out.filePath(QStringLiteral("notes.txt"));
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a,b\r\n");
    f.close();
    // A socket file exists but no one, root included, opens it as a file.
    const QString socketFile = out.filePath(QStringLiteral("socket.csv"));
    // bind below creates the socket file at socketFile, which stays on disk for every case.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(socketFile);
    // Strictly less, so the zero byte that addr{} left after the copied path still ends it.
    ASSERT_LT(std::size_t(socketPath.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        QString file;
        QString failure;         // the one line that ends the output
        QStringList earlier;     // messages before it, each on its own line
    } cases[] = {
        {out.filePath(QStringLiteral("gone.csv")), U(u"文件不存在,请重新选择!"), {}},
        {notes, U(u"上传文件检测失败!"), {U(u"message: 文件加载出错!")}},
        // The system's reason comes after the form's message.
        {socketFile, U(u"文件打开出错，请确认文件不是打开状态! ") + socketFile + QStringLiteral(": ") +
                         QString::fromLocal8Bit(std::strerror(ENXIO)), {}},
    };
    // Every case uses kind 3 and must fail the same way whatever the kind.
    for (const Case& c : cases) {
        const ToolRun r = Tool({QStringLiteral("check"), c.file, QStringLiteral("--kind"), QStringLiteral("3"),
                                QStringLiteral("--out"), out.path()});
        // A failed check exits with 1, prints nothing on stdout and puts all its messages on
        // stderr.
        EXPECT_EQ(r.code, 1) << c.file.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // Each message once: not as a message line and again as the failure.
        EXPECT_EQ(r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  c.earlier + QStringList{QStringLiteral("kox-stock: check failed: ") + c.failure})
            << r.err.toStdString();
    }
    ::close(sock);
    // None of the failures may leave a right.csv in the out folder.
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("right.csv"))));
    // Leaving out --kind exits with 2, apart from the 1 of a failed check.
    EXPECT_EQ(Tool({QStringLiteral("check"), notes}).code, 2);  // no kind
}

// One sheet with dates, times, true/false and number formats, written as
// .xls and as .xlsx by the office libraries: the same result files.
TEST(KoxStockCheck, OneSheetAsXlsAndXlsxGivesTheSameResultFiles) {
    // The sheets come from a Python script with the office libraries; the test fails if python3
    // does not finish within 120 s.
    testsupport::EnsureCoreApp();
    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("formats.xls"));
    const QString xlsx = dir.filePath(QStringLiteral("formats.xlsx"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KOX_SOURCE_DIR "/tests/stock/fixtures/make_format_sheets.py"), xls, xlsx});
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    // Index 0 holds the .xls run's files, index 1 the .xlsx run's, each as a name-to-bytes map; an
    // unreadable file counts as empty bytes.
    QMap<QString, QByteArray> files[2];
    for (int i = 0; i < 2; ++i) {
        // Each run writes into its own subfolder, so the second cannot pass by finding the first
        // run's files.
        const QString out = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(out));
        const ToolRun r = Tool({QStringLiteral("check"), i == 0 ? xls : xlsx, QStringLiteral("--kind"),
                                QStringLiteral("0"), QStringLiteral("--out"), out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // The quantity shown through "[Magenta]0" is a number, not a date.
        EXPECT_EQ(r.out.value(1), QStringLiteral("right 3")) << r.out.join(QLatin1Char('\n')).toStdString();
        for (const char* name : {"right.csv", "error.csv", "dump.csv"}) {
            QFile f(QDir(out).filePath(QLatin1String(name)));
            files[i][QLatin1String(name)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }
    }
    // Byte for byte equal: both readers must give every cell the same text.
    EXPECT_EQ(files[0], files[1]);
    // FromAnsi decodes the code page the result files are written in.
    EXPECT_TRUE(platform::FromAnsi(files[1][QStringLiteral("right.csv")]).contains(U(u"LM358,TI,20230512,SOP8,1500,1.5,TRUE,0,12:30,1500,36:00")))
        << platform::FromAnsi(files[1][QStringLiteral("right.csv")]).toStdString();
}

// Kind 2 asks the simulated service for the user's locations; only a row whose location is listed
// and in code.dat keeps it.
TEST(KoxStockCheck, InStockRowsNeedTheUsersLocationsFromTheService) {
    // A port above zero shows the simulator is listening.
    stocktest::StockSim sim;
    ASSERT_GT(sim.Port(), 0);
    QTemporaryDir install;
    {
        ASSERT_TRUE(stocktest::WriteServerList(install.path(), {sim.Host()}));
        // The QFile closes at the end of this block, so code.dat is complete before the tool reads
        // it.
        QFile codes(install.filePath(QStringLiteral("code.dat")));
        ASSERT_TRUE(codes.open(QIODevice::WriteOnly));
        codes.write(platform::ToAnsi(U(u"86755\t深圳\t广东\r\n")));
    }
    // Seeds the simulator with user 10001, no stock rows and the single location 86755; an empty
    // reply means the seed failed.
    ASSERT_FALSE(sim.Get(QStringLiteral("/__sim/stock/seed?user=10001&rows=0&codes=86755")).isEmpty());
    // Install folder and login go before the subcommand.
    const QStringList user = {QStringLiteral("--install"), install.path(), QStringLiteral("--user-id"),
                              QStringLiteral("10001"), QStringLiteral("--user-name"), U(u"测试用户"),
                              QStringLiteral("--password"), QStringLiteral("secret")};
    // Without --out the result files land in the install folder, under S_10001/ImportIC, as
    // checked below.
    const ToolRun r = Tool(user + QStringList{QStringLiteral("check"), Fixture("stocklist.csv"), QStringLiteral("--kind"),
                                              QStringLiteral("2")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // "AD,620" lies at 86021, which the service does not list for the user.
    EXPECT_EQ(r.out.value(1), QStringLiteral("right 1"));
    // One more error than kind 0 gives (5 instead of 4): row 2 fails the in-stock rule.
    EXPECT_EQ(r.out.value(2), QStringLiteral("error 5"));
    EXPECT_EQ(r.out.value(4), U(u"note 型号错误 : 第 4 行 ；数量无效 : 第 5, 7, 8 行 ；现货不符合规则 : 第 2 行 ；上传文件中重复 : 第 3 行 ；"));
    const QString right = install.filePath(QStringLiteral("S_10001/ImportIC/right.csv"));
    QFile f(right);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The accepted row keeps its location 86755, which both the service and code.dat list.
    EXPECT_TRUE(platform::FromAnsi(f.readAll()).contains(QStringLiteral(",86755,")));
}

}  // namespace
