#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/Ansi.h"
#include "stock/lists/uCheckXlsFileFormatThread.h"
#include "stock/lists/uResultFiles.h"

using namespace stock;

namespace {

const QString kFixtures = QStringLiteral(STOCK_FIXTURES);

QString Fixture(const char* name) { return QDir(kFixtures).filePath(QLatin1String(name)); }

QString U(const char16_t* s) { return QString::fromUtf16(s); }

class TRecordingHost : public ICheckHost {
public:
    QStringList Codes;
    bool FailCodes = false;
    QStringList Log;
    QStringList Messages;
    int Restored = 0;
    qint64 LastDone = -1, LastTotal = -1;

    QStringList StoreLocationCodes() override {
        if (FailCodes)
            throw std::runtime_error(OperationAborted);
        return Codes;
    }
    void WriteICError(const QString& text) override { Log.append(text); }
    void ImportMessage(const QString& text) override { Messages.append(text); }
    void RestoreForm() override { ++Restored; }
    void Progress(qint64 done, qint64 total) override {
        LastDone = done;
        LastTotal = total;
    }
};

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class CheckRun : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TRecordingHost host;

    TCheckReport Run(const QString& file, int kind = 0, const QString& folder = {}) {
        TCheckJob job;
        job.FileName = file;
        job.StockKind = kind;
        job.ImportICFolder = folder.isEmpty() ? dir.path() : folder;
        return TCheckXlsFileFormatThread(job).Execute(host);
    }
    QString Out(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

TEST_F(CheckRun, OneListInEveryKindGivesTheSameResultFiles) {
    const QString utf8 = QString::fromUtf8(ReadBytes(Fixture("stocklist.csv")));
    const QString gbk = dir.filePath(QStringLiteral("gbk.csv"));
    {
        QFile f(gbk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::ToAnsi(utf8));
    }
    struct Files {
        QByteArray right, error, dump;
    };
    std::vector<Files> results;
    for (const QString& list : {gbk, Fixture("stocklist.csv"), Fixture("stocklist-saved-gbk.csv"),
                                Fixture("stocklist.xls"), Fixture("stocklist.xlsx")}) {
        const TCheckReport report = Run(list);
        ASSERT_TRUE(report.CheckOK) << list.toStdString();
        EXPECT_EQ(report.SourceRows, 8);
        EXPECT_EQ(report.RightCount, 2);
        EXPECT_EQ(report.ErrorCount, 4);
        EXPECT_EQ(report.DumpCount, 1);
        EXPECT_EQ(report.TotalRow, 7);
        EXPECT_EQ(report.FilterNote, U(u"型号错误 : 第 4 行 ；数量无效 : 第 5, 7, 8 行 ；上传文件中重复 : 第 3 行 ；"));
        results.push_back({ReadBytes(Out(RightFileName)), ReadBytes(Out(ErrorFileName)), ReadBytes(Out(DumpFileName))});
    }
    const QString right = platform::FromAnsi(results.front().right);
    EXPECT_TRUE(right.contains(U(u"\r\nLM358DR,TI,2024/1/5,0805,1000,1.5,现货,0,深圳,1.2,memo\r\n")))
        << right.toStdString();
    EXPECT_TRUE(right.contains(U(u"\r\n\"AD,620\",ADI,2023/12/31,SOP8,250,2.25,两行备注,0,\"say \"\"hi\"\"\",y,z\r\n")));
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[i].right, results[0].right) << i;
        EXPECT_EQ(results[i].error, results[0].error) << i;
        EXPECT_EQ(results[i].dump, results[0].dump) << i;
    }
    EXPECT_EQ(host.LastDone, 8);
    EXPECT_EQ(host.LastTotal, 8 + 1 + ProgressReserve);
    EXPECT_TRUE(host.Messages.isEmpty());
}

TEST_F(CheckRun, FailuresShowTheirMessagesAndLeaveNoEarlierResults) {
    auto earlierRun = [&] {
        for (const char* name : {RightFileName, ErrorFileName, DumpFileName}) {
            QFile f(Out(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier\r\n");
        }
    };
    const QString txt = dir.filePath(QStringLiteral("list.txt"));
    {
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a,b\r\n");
    }
    struct Case {
        const char* name;
        QString file;
        bool failCodes;
        QStringList messages;
        QString lastLog;
    } cases[] = {
        {"unknown kind", txt, false, {U(u"文件加载出错!"), U(u"上传文件检测失败!")}, U(u"上传文件检测 : Operation aborted")},
        {"missing file", dir.filePath(QStringLiteral("gone.xlsx")), false,
         {U(u"文件加载出错!"), U(u"上传文件检测失败!")}, U(u"上传文件检测 : Operation aborted")},
        {"codes call", Fixture("stocklist.csv"), true, {U(u"上传文件检测失败!")}, U(u"上传文件检测 : Operation aborted")},
    };
    for (const Case& c : cases) {
        host = TRecordingHost();
        host.FailCodes = c.failCodes;
        earlierRun();
        const TCheckReport report = Run(c.file);
        EXPECT_FALSE(report.CheckOK) << c.name;
        EXPECT_EQ(host.Messages, c.messages) << c.name;
        ASSERT_FALSE(host.Log.isEmpty()) << c.name;
        EXPECT_EQ(host.Log.constLast(), c.lastLog) << c.name;
        EXPECT_EQ(host.Restored, 1) << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList()) << c.name;
    }
    ASSERT_EQ(host.Log.size(), 1);
}

TEST_F(CheckRun, AnEmptyFirstDataRowIsAModelError) {
    const QString list = dir.filePath(QStringLiteral("empty-first.csv"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::ToAnsi(U(u"型号,厂商,批号,封装,数量\r\n,,,,\r\n")));
    }
    const TCheckReport report = Run(list);
    ASSERT_TRUE(report.CheckOK);
    EXPECT_EQ(report.SourceRows, 1);
    EXPECT_EQ(report.TotalRow, 1);
    EXPECT_EQ(report.ErrorCount, 1);
    EXPECT_EQ(report.FilterNote, U(u"型号错误 : 第 1 行 ；"));
    EXPECT_TRUE(platform::FromAnsi(ReadBytes(Out(ErrorFileName))).endsWith(U(u",,,,,,,,,,,型号错误\r\n")));
}

TEST_F(CheckRun, LoadFailureLogsWhatWentWrong) {
    Run(dir.filePath(QStringLiteral("gone.csv")));
    ASSERT_EQ(host.Log.size(), 2);
    EXPECT_TRUE(host.Log[0].startsWith(U(u"用户原始文件加载: "))) << host.Log[0].toStdString();
    EXPECT_TRUE(host.Log[0].contains(QStringLiteral("gone.csv")));
}

TEST_F(CheckRun, UnwritableResultFolderShowsTheSaveMessage) {
    const TCheckReport report = Run(Fixture("stocklist.csv"), 0, dir.filePath(QStringLiteral("no/such")));
    EXPECT_FALSE(report.CheckOK);
    EXPECT_EQ(host.Messages, QStringList{U(u"检测文件失败! 上传库存之前请先关闭 Excel 文件!")});
    ASSERT_EQ(host.Log.size(), 1);
    EXPECT_TRUE(host.Log[0].startsWith(U(u"检测临时文件保存 : ")));
}

TEST_F(CheckRun, InStockCodesComeFromTheHost) {
    host.Codes = {QStringLiteral("86755")};
    const TCheckReport report = Run(Fixture("stocklist.csv"), 2);
    ASSERT_TRUE(report.CheckOK);
    // Only LM358DR has all five fields and a listed location.
    EXPECT_EQ(report.RightCount, 1);
    ASSERT_EQ(report.AcceptedRows.size(), 1u);
    EXPECT_EQ(report.AcceptedRows[0].Model, QStringLiteral("LM358DR"));
}

}  // namespace
