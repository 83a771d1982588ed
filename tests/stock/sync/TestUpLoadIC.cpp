// The block upload over a real SQLite cache, with the service's answers set
// by the test.
#include "stock/sync/uUpLoadIC.h"
#include "stock/lists/uICRules.h"

#include "../FakeStockCalls.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace stock;
using stock_test::FakeStockCalls;
using nlohmann::json;

namespace {

// A checked row added to `rows`, to send with the given GUID.
TSendRow Send(TICRecordList& rows, const QString& guid, const char* qty = "5", const char* costPrice = "") {
    // Each call appends one record to `rows`, so the returned entry's Row is that record's index:
    // with `accepted` empty, the first call gives Row 0, the second Row 1. The model is "M"
    // followed by the GUID, so Send(rows, "N2") yields model "MN2", which later tests match on.
    TICRecord r;
    r.Model = QStringLiteral("M") + guid;
    r.Productor = QStringLiteral("TI");
    r.Quantity = QString::fromLatin1(qty);
    r.Price = QStringLiteral("1.2");
    r.StoreLocation = QStringLiteral("86755");
    r.Costprice = QString::fromLatin1(costPrice);
    rows.push_back(r);
    TSendRow s;
    s.Row = std::uint32_t(rows.size() - 1);
    s.Guid = guid;
    return s;
}

// Builds a deletion entry with an empty first member; only the GUID matters to these tests.
TDeleteRow Del(const QString& guid) { return {QString(), guid}; }

// Two overloads let a braced list of Del(...) or Row(...) results become a deletion list or a send
// list without naming the type.
TDeleteList List(std::initializer_list<TDeleteRow> rows) { return TDeleteList(rows); }
TSendList List(std::initializer_list<TSendRow> rows) { return TSendList(rows); }

// Parses the text of a recorded call as the JSON block the upload sent; this throws if the text is
// not JSON.
json Block(const FakeStockCalls::Call& c) { return json::parse(c.text.toStdString()); }

// Each test starts with a fresh temporary directory and cache file, an empty comparison result and
// an empty `accepted` list. Tests that loop over cases must reset `work`, `remark` and `calls`
// themselves.
struct UploadFixture : ::testing::Test {
    QTemporaryDir dir;
    TImportICDBAction db;
    FakeStockCalls calls;
    TCompareResult work;
    TICRecordList accepted;
    TUpLoadRemark remark;
    TUploadInput in;
    QStringList log, messages;
    // The service's answer to each block: accept all unless the test says otherwise.
    std::function<json(const json& block)> blockAnswer = [](const json& block) {
        // The default answer accepts every row and deletion in the block: two rows plus one
        // deletion give SucessCount 3, with empty failure lists and file log id 9.
        return json{{"SucessCount", block["UserStockICList"].size() + block["DelInList"].size()},
                    {"FailCount", 0}, {"VersionSpan", 0}, {"FileLogID", 9}, {"DelFailGuid", json::array()},
                    {"AddFailGuid", json::array()}};
    };

    void SetUp() override {
        // The cache file is named S_77 to go with UserID 77, which the version reads and writes
        // below use.
        ASSERT_TRUE(db.OpenDatabase(dir.filePath(QStringLiteral("S_77")), {}));
        // This routes by method: blocks go through `blockAnswer`, which a test may replace, and
        // GetUploadVersion answers 88. Any other method, such as the file log, gets a
        // default-constructed answer.
        calls.answer = [this](const FakeStockCalls::Call& c) -> TCallAnswer {
            if (c.method == "BlockAddEditStockIcInside")
                return {0, QString::fromStdString(blockAnswer(Block(c)).dump()), {}};
            if (c.method == "GetUploadVersion")
                return {0, QStringLiteral("88"), {}};
            return {};
        };
        // The file log's Status is expected to still be 2 after a run with no failure.
        remark.Status = 2;
        in.StockDB = &db;
        in.Calls = &calls;
        in.UserID = 77;
        // With a page size of 1000, every list in a test fits in one block unless the test lowers
        // it.
        in.PageSize = 1000;
        in.Work = &work;
        in.AcceptedRows = &accepted;
        in.Remark = &remark;
        // A total quota of 1000 keeps the quota note out of the file log in most tests.
        work.Quotas.Total = 1000;
        // A fixed clock lets UploadedRowsAreCachedAsSent find 1700000000 in the cache's StockVer
        // column.
        in.UnixTime = [] { return std::int64_t{1700000000}; };
    }
    // The row goes into `accepted`, the list the run reads through in.AcceptedRows, so its Row
    // index is valid for the run.
    TSendRow Row(const QString& guid, const char* qty = "5", const char* costPrice = "") {
        return Send(accepted, guid, qty, costPrice);
    }
    // Only the GUID is filled in, which is enough for CachedGuids and for deletions to find the
    // row.
    void Cache(const QString& guid) {
        TCacheRow r;
        r.GUID = guid;
        db.InsertStock(r);
    }
    // The GUIDs are sorted so comparisons do not depend on the order of the SQLite rows.
    QStringList CachedGuids() {
        QStringList g;
        db.SelectAll([&](const TCacheRow& r) { g << r.GUID; });
        g.sort();
        return g;
    }
    // Log and Message lines pile up in `log` and `messages` across runs until a test clears them.
    bool Run() {
        TRunReport report;
        report.Log = [this](const QString& t) { log << t; };
        report.Message = [this](const QString& t) { messages << t; };
        return RunUpLoadIC(in, report);
    }
    // Only block calls are kept; file log and version calls are skipped, so the indices match the
    // block order.
    std::vector<json> Blocks() {
        std::vector<json> out;
        for (const auto& c : calls.calls)
            if (c.method == "BlockAddEditStockIcInside")
                out.push_back(Block(c));
        return out;
    }
};

}  // namespace

// 2500 deletions with a page size of 1000 split into 1000, 1000 and 500, and the last block ends
// with the last GUID in list order.
TEST_F(UploadFixture, DeletesTravelInBlocksOfThePageSize) {
    for (int i = 0; i < 2500; ++i)
        work.DeleteList.push_back(Del(QStringLiteral("D%1").arg(i)));
    ASSERT_TRUE(Run());
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0]["DelInList"].size(), 1000u);
    EXPECT_EQ(blocks[1]["DelInList"].size(), 1000u);
    EXPECT_EQ(blocks[2]["DelInList"].size(), 500u);
    EXPECT_EQ(blocks[2]["DelInList"][499], "D2499");
}

// With a page size of 2, the three deletions take blocks 1 and 2, K1 block 3, N1 and N2 block 4
// and U1 block 5. Deletions come first, then kind changes, then new rows, then updates, and no
// later block carries a deletion.
TEST_F(UploadFixture, ListsGoInOrderDeletesFirst) {
    Cache(QStringLiteral("GONE"));
    Cache(QStringLiteral("OLDU"));
    Cache(QStringLiteral("OLDK"));
    // The comparison puts the originals of changed and moved rows among the deletions.
    work.DeleteList = List({Del("GONE"), Del("OLDK"), Del("OLDU")});
    work.KindChangeList = List({Row("K1")});
    work.NewList = List({Row("N1"), Row("N2")});
    work.UpdateList = List({Row("U1")});
    // Four rows counted as unchanged before the run; they end up in UpdateRow.
    remark.UnUpdateRow = 4;
    in.PageSize = 2;
    // This answer lists no failures, so a SucessCount of 0 for K1's block is what keeps K1 out of
    // the cache.
    blockAnswer = [](const json& block) {
        // The moved row is refused: it is not cached, and the next run sends it as new.
        const bool kind = !block["UserStockICList"].empty() && block["UserStockICList"][0]["GUID"] == "K1";
        const auto n = block["UserStockICList"].size() + block["DelInList"].size();
        return json{{"SucessCount", kind ? 0 : n}, {"DelFailGuid", json::array()}, {"AddFailGuid", json::array()},
                    {"FileLogID", 9}};
    };
    ASSERT_TRUE(Run());
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0]["DelInList"], json::array({"GONE", "OLDK"}));
    EXPECT_EQ(blocks[1]["DelInList"], json::array({"OLDU"}));
    EXPECT_EQ(blocks[2]["UserStockICList"][0]["GUID"], "K1");
    EXPECT_EQ(blocks[3]["UserStockICList"].size(), 2u);
    EXPECT_EQ(blocks[4]["UserStockICList"][0]["GUID"], "U1");
    for (std::size_t i = 2; i < blocks.size(); ++i)
        EXPECT_TRUE(blocks[i]["DelInList"].empty()) << i;
    // Block 2 carries file log id 9 from the answer to block 1, and the file log call below gets
    // the same id.
    EXPECT_EQ(blocks[1]["FileLogID"], 9);  // the id of the first answer travels on

    // Only N1 and N2 count as appended, since K1 was refused. UpdateRow is U1 plus the 4 unchanged
    // rows, and UnUpdateRow is then reset to 0.
    EXPECT_EQ(remark.AppendRow, 2);
    EXPECT_EQ(remark.UpdateRow, 1 + 4);  // unchanged rows count as updated
    EXPECT_EQ(remark.UnUpdateRow, 0);
    // All three deletions were accepted, so GONE, OLDK and OLDU leave the cache. The accepted N1,
    // N2 and U1 join it.
    EXPECT_EQ(CachedGuids(), (QStringList{"N1", "N2", "U1"}));
    // The run empties the lists it has sent.
    EXPECT_TRUE(work.NewList.empty());
    EXPECT_TRUE(work.DeleteList.empty());
    ASSERT_EQ(calls.fileLogs.size(), 1u);
    EXPECT_EQ(calls.fileLogIds[0], 9);
    EXPECT_EQ(calls.fileLogs[0].Status, 2);
}

// Each case starts from A and B cached at version 40 and sends either their deletion or N1 and N2
// as new rows, with VersionSpan 55 in the answer. Failure GUIDs match after trimming and ignoring
// case: " n2 " refuses N2, so N1 alone is cached and appended. An empty element before "N2" is
// skipped. Without a failure list, or with a null one, the cache stays as it was and the version
// stays 40.
TEST_F(UploadFixture, BlockAnswersDecideTheLocalFixes) {
    struct Case {
        const char* name;
        json answer;
        bool deleteBlock;
        QStringList cached;  // after the run, from {A, B} cached and {A, B} or {N1, N2} sent
        int appended;
        // The answer's version is stored only while the cache knows what the
        // service did; otherwise the next run must download the stock again
        // (from version 0 after a refused deletion).
        int version;
    };
    // 40 is what the cache held before the run, and 55 is what every answer in this test carries.
    constexpr int kOldVersion = 40, kAnswerVersion = 55;
    const Case cases[] = {
        {"nothing accepted", {{"SucessCount", 0}, {"AddFailGuid", json::array()}}, false, {"A", "B"}, 0,
         kAnswerVersion},
        {"adds without a failure list", {{"SucessCount", 2}}, false, {"A", "B"}, 2, kOldVersion},
        {"adds with one failure in lower case", {{"SucessCount", 1}, {"AddFailGuid", {" n2 "}}}, false,
         {"A", "B", "N1"}, 1, kAnswerVersion},
        {"failure after an empty element", {{"SucessCount", 1}, {"AddFailGuid", {"", "N2"}}}, false,
         {"A", "B", "N1"}, 1, kAnswerVersion},
        {"deletes without a failure list", {{"SucessCount", 2}}, true, {"A", "B"}, 0, kOldVersion},
        {"deletes with null failures", {{"SucessCount", 2}, {"DelFailGuid", nullptr}}, true, {"A", "B"}, 0,
         kOldVersion},
        {"deletes all accepted", {{"SucessCount", 2}, {"DelFailGuid", json::array()}}, true, {}, 0, kAnswerVersion},
        {"deletes with a failure", {{"SucessCount", 1}, {"DelFailGuid", {"b"}}}, true, {"B"}, 0, 0},
        {"deletes none accepted", {{"SucessCount", 0}, {"DelFailGuid", json::array()}}, true, {"A", "B"}, 0, 0},
    };
    // A single fixture serves every case, so the cache, the stored version, the recorded calls,
    // the remark and the work are reset at the top of each pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.ClearStock();
        db.SaveStockVer(kOldVersion, 77);
        Cache("A");
        Cache("B");
        calls.calls.clear();
        remark = {};
        work = TCompareResult{};
        if (c.deleteBlock)
            work.DeleteList = List({Del("A"), Del("B")});
        else
            work.NewList = List({Row("N1"), Row("N2")});
        json answer = c.answer;
        answer["VersionSpan"] = kAnswerVersion;
        // The answer is copied into the lambda, so each case's answer outlives the loop variable.
        blockAnswer = [answer](const json&) { return answer; };
        ASSERT_TRUE(Run());
        EXPECT_EQ(CachedGuids(), c.cached);
        EXPECT_EQ(remark.AppendRow, c.appended);
        // A refused deletion ("deletes with a failure" and "deletes none accepted") sets the
        // stored version to 0 rather than 40 or 55.
        EXPECT_EQ(db.ReadStockVer(77), c.version);
    }
}

TEST_F(UploadFixture, UploadedRowsAreCachedAsSent) {
    // The GUID "n1" and the quantity "0100" check how sent values are normalised: the block
    // carries quantity 100, and the cache holds GUID "N1" and quantity "100".
    TSendRow r = Row("n1", "0100", "0.9");
    r.IsRecommended = 1;
    work.NewList = List({r});
    ASSERT_TRUE(Run());
    const json row = Blocks()[0]["UserStockICList"][0];
    EXPECT_EQ(row["PQuantity"], 100);
    EXPECT_EQ(row["StoreLocationCode"], "86755");
    EXPECT_EQ(row["UserID"], 77);
    EXPECT_EQ(row["PQuality"], "");
    // The block also carries the fixture's user 77, an empty quality and a zero update date.
    EXPECT_EQ(row["UxUpdateDate"], 0);
    std::vector<TCacheRow> rows;
    db.SelectAll([&](const TCacheRow& c) { rows.push_back(c); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].GUID, QStringLiteral("N1"));
    EXPECT_EQ(rows[0].Quantity, QStringLiteral("100"));
    EXPECT_EQ(rows[0].CostPrice, QStringLiteral("0.9"));
    // The cache queries leave StockVer out; read it directly.
    SQLite::Database raw(db.FileName().toStdString(), SQLite::OPEN_READONLY);
    // This is the fixed value from in.UnixTime, read through a separate read-only connection.
    EXPECT_EQ(raw.execAndGet("SELECT StockVer FROM Stock").getInt64(), 1700000000);
    EXPECT_EQ(rows[0].IsRecommended, 1);
}

// Three rows in blocks of 2 get answers with VersionSpan 1 and then 2, and only the later one, 2,
// is stored.
TEST_F(UploadFixture, VersionOfTheLastAnswerOfEachListIsStored) {
    work.NewList = List({Row("N1"), Row("N2"), Row("N3")});
    in.PageSize = 2;
    int span = 0;
    blockAnswer = [&span](const json& b) {
        return json{{"SucessCount", b["UserStockICList"].size()}, {"VersionSpan", ++span},
                    {"AddFailGuid", json::array()}};
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(Blocks().size(), 2u);
    EXPECT_EQ(db.ReadStockVer(77), 2);
}

TEST_F(UploadFixture, EmptyListsSendOnlyTheFileLog) {
    remark.UnUpdateRow = 7;
    // The comment's claim is borne out only by the result: with nothing to send, the single call
    // is the file log.
    in.PageSize = 0;  // taken as 1
    ASSERT_TRUE(Run());
    EXPECT_EQ(calls.Methods(), QStringList{"AddICAUIFileLog"});
    EXPECT_EQ(remark.AppendRow, 0);
    // With no rows sent, UpdateRow is just the 7 unchanged rows.
    EXPECT_EQ(remark.UpdateRow, 7);
}

// With DeleteAll set, the block is followed by the date refresh and a version request, and the 88
// the fake returns becomes the stored version.
TEST_F(UploadFixture, DeleteAllRefreshesTheDatesAndTheVersion) {
    in.DeleteAll = true;
    work.NewList = List({Row("N1")});
    in.PageSize = 0;
    ASSERT_TRUE(Run());
    EXPECT_EQ(calls.Methods(),
              (QStringList{"BlockAddEditStockIcInside", "BlockUpdateDate", "GetUploadVersion", "AddICAUIFileLog"}));
    EXPECT_EQ(db.ReadStockVer(77), 88);
}

// Each case sets the remark's counts and the quota, then runs with empty lists so that only the
// file log is written. A filter count adds the filtered-rows note. A total of 5 against a quota of
// 1 adds the quota note. Both set Status to 5.
TEST_F(UploadFixture, NotesOfTheFileLog) {
    struct Case { const char* name; int total, filter; const char* note; int quota; QString notes; int status; };
    const Case cases[] = {
        {"all fine", 3, 0, "", 10, {}, 2},
        {"rows filtered", 3, 1, "型号错误 : 第 2 行", 10, QStringLiteral("部分数据不符合规则,被过滤 ；"), 5},
        {"over the quota", 5, 0, "", 1, QStringLiteral("您公开数量不足"), 5},
        {"over the quota but all went", 1, 0, "", 0, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remark = {};
        remark.Status = 2;
        remark.TotalRow = c.total;
        remark.FilterRow = c.filter;
        remark.FilterNote = QString::fromUtf8(c.note);
        // In the last case the single row counts as unchanged, so even with a quota of 0 no note
        // is added and Status stays 2.
        remark.UnUpdateRow = c.name == std::string("over the quota but all went") ? 1 : 0;
        work.Quotas.Total = c.quota;
        log.clear();
        ASSERT_TRUE(Run());
        EXPECT_EQ(remark.UnAppendStr, c.notes);
        EXPECT_EQ(remark.Status, c.status);
        // The last log line always reports the quota, whatever the case.
        EXPECT_EQ(log.last(), QStringLiteral("可用库存总数_3：%1").arg(c.quota));
    }
}

// Three ways a block answer fails: a non-zero code, text that is not JSON, and a count given as a
// non-number. Each stops the run after its first block, yet the file log is still sent, with
// ErrorCount 1, IsFail 5 and Status 6.
TEST_F(UploadFixture, AFailedBlockFailsTheRunAndStillSendsTheFileLog) {
    struct Case { const char* name; TCallAnswer answer; std::string reason; };
    const Case cases[] = {
        {"session expired", {3, {}, QStringLiteral("expired")}, "BlockAddEditStockIcInside answered code 3"},
        {"not JSON", {0, QStringLiteral("oops"), {}}, "the answer to a block cannot be read"},
        {"a count that is no number", {0, QStringLiteral(R"({"SucessCount":"some","DelFailGuid":[]})"), {}},
         "the answer to a block cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.calls.clear();
        calls.fileLogs.clear();
        log.clear();
        messages.clear();
        remark = {};
        remark.Status = 2;
        work = TCompareResult{};
        work.DeleteList = List({Del("A")});
        work.NewList = List({Row("N1")});
        const TCallAnswer answer = c.answer;
        // This replaces the routing answer, so every call, the file log included, gets the same
        // answer. The file log is recorded in fileLogs regardless.
        calls.answer = [answer](const FakeStockCalls::Call&) { return answer; };
        EXPECT_FALSE(Run());
        EXPECT_EQ(calls.Methods(), (QStringList{"BlockAddEditStockIcInside", "AddICAUIFileLog"}));
        ASSERT_EQ(calls.fileLogs.size(), 1u);
        EXPECT_EQ(calls.fileLogs[0].ErrorCount, 1);
        EXPECT_EQ(calls.fileLogs[0].IsFail, 5);
        EXPECT_EQ(calls.fileLogs[0].Status, 6);
        ASSERT_EQ(log.size(), 1);
        // rfind(..., 0) == 0 checks that the log line starts with the prefix and reason; any
        // detail after the reason may vary.
        EXPECT_EQ(log[0].toStdString().rfind("库存上传 : " + c.reason, 0), 0u) << log[0].toStdString();
        EXPECT_EQ(messages, QStringList{QStringLiteral("库存上传服务器失败!")});
        // The new list is emptied even though its block was never sent.
        EXPECT_TRUE(work.NewList.empty());
    }
    {
        SCOPED_TRACE("the file log fails too");
        log.clear();
        messages.clear();
        // When the file log call also throws, the run still returns false, and neither a log line
        // nor a message is left.
        calls.fileLogThrows = true;
        work.NewList = List({Row("N1")});
        EXPECT_FALSE(Run());
        EXPECT_TRUE(log.isEmpty());
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(UploadFixture, ARowOutsideTheCheckedRowsFailsTheRunBeforeItsBlock) {
    Row("N1");
    // Only one checked row exists, at index 0, so the row this entry names lies outside them. The
    // run fails before any block and sends only the file log.
    work.NewList = List({TSendRow{1, 2, 2, QStringLiteral("N2")}});
    EXPECT_FALSE(Run());
    EXPECT_EQ(calls.Methods(), QStringList{"AddICAUIFileLog"});
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QStringLiteral("库存上传 : a row to send is not among the checked rows"));
    EXPECT_TRUE(CachedGuids().isEmpty());
}

TEST_F(UploadFixture, AStoppedRunSendsNoFurtherBlockAndNoFileLog) {
    work.NewList = List({Row("N1"), Row("N2"), Row("N3")});
    in.PageSize = 1;
    // The stop check is answered true as soon as one block is recorded, so the run ends after
    // block 1 and sends no file log.
    in.StopRequested = [this] { return Blocks().size() == 1; };
    EXPECT_FALSE(Run());
    EXPECT_EQ(calls.Methods(), QStringList{"BlockAddEditStockIcInside"});
    // The first block's answer was already applied before the stop, so N1 stays cached.
    EXPECT_EQ(CachedGuids(), QStringList{"N1"});  // the accepted block is cached
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(work.NewList.empty());
}

TEST(UpLoadBlock, EmptyBlockCarriesEveryKey) {
    TUpLoadRemark remark;
    remark.TotalRow = 3;
    remark.FilterNote = QStringLiteral("型号 \"x\"");
    // Empty row and deletion lists still yield every key, with empty arrays. The fifth argument,
    // 12, appears as FileLogID.
    const json b = json::parse(BlockText({}, {}, {}, remark, 12, 1, 77).toStdString());
    for (const char* key : {"PageSize", "TotalCount", "TotalPage", "UserStockICList", "DelInList", "TotalRow",
                            "AppendRow", "UpdateRow", "FilterRow", "FilterNote", "FileLogID", "ParentUser"})
        EXPECT_TRUE(b.contains(key)) << key;
    EXPECT_EQ(b["UserStockICList"], json::array());
    EXPECT_EQ(b["DelInList"], json::array());
    EXPECT_EQ(b["FilterNote"], "型号 \"x\"");
    EXPECT_EQ(b["FileLogID"], 12);
    // The text is checked directly, because parsing it would hide whether non-ASCII characters
    // were escaped.
    const QString text = BlockText({}, {}, {}, remark, 12, 1, 77);
    EXPECT_TRUE(text.contains(QStringLiteral("型号")));  // written as it is, not escaped
    // Compact: the only space is the note's own.
    EXPECT_FALSE(QString(text).remove(QStringLiteral("型号 ")).contains(QLatin1Char(' '))) << text.toStdString();
}

TEST(UpLoadTexts, ProgressCaptionNeverReachesAHundredBeforeTheEnd) {
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    TCompareResult work;
    TICRecordList accepted;
    // Rows are added straight into a local `accepted` list; with a page size of 1, the three rows
    // go in three blocks.
    work.NewList = List({Send(accepted, "N1"), Send(accepted, "N2"), Send(accepted, "N3")});
    QTemporaryDir dir;
    TImportICDBAction db;
    ASSERT_TRUE(db.OpenDatabase(dir.filePath(QStringLiteral("S_1")), {}));
    FakeStockCalls calls;
    // The bare answer has no failure lists, so it reports one accepted row per block.
    calls.answer = [](const FakeStockCalls::Call&) { return TCallAnswer{0, QStringLiteral("{\"SucessCount\":1}"), {}}; };
    TUpLoadRemark remark;
    TUploadInput in;
    in.StockDB = &db;
    in.Calls = &calls;
    in.PageSize = 1;
    in.Work = &work;
    in.AcceptedRows = &accepted;
    in.Remark = &remark;
    QStringList captions, counts;
    // Progress fires once per block: the count rises 1, 2, 3, while the caption stays below a
    // hundred percent even after the third block.
    in.Progress = [&](std::int64_t done, std::int64_t total, std::int32_t counted) {
        captions << UploadCaption(done, total);
        counts << UpdatedCountText(counted);
    };
    bool finished = false;
    in.Finished = [&] { finished = true; };
    // An empty report is passed, so the run must cope with missing Log and Message callbacks.
    ASSERT_TRUE(RunUpLoadIC(in, {}));
    EXPECT_EQ(captions, (QStringList{"IC 上传  0%", "IC 上传  0%", "IC 上传  1%"}));
    EXPECT_EQ(counts, (QStringList{"已更新 : 1", "已更新 : 2", "已更新 : 3"}));
    EXPECT_TRUE(finished);
    // Formats the appended count and then the updated count.
    EXPECT_EQ(UploadResultText(3, 7), QStringLiteral("新增库存3条，更新替换原库存7条"));
}

// A changed or moved row whose original the service kept online is not sent
// again, so its key is not online twice; the rows whose originals went are.
TEST_F(UploadFixture, NoReplacementForAnOriginalTheServiceKept) {
    // Original holds an index into the deletion list: K1 points to OLDK (1), U1 to OLDU (2) and U2
    // to OLDU2 (3).
    for (const char* g : {"GONE", "OLDK", "OLDU", "OLDU2"})
        Cache(g);
    work.DeleteList = List({Del("GONE"), Del("OLDK"), Del("OLDU"), Del("OLDU2")});
    TSendRow k = Row("K1"), u = Row("U1"), u2 = Row("U2");
    k.Original = 1;
    u.Original = 2;
    u2.Original = 3;
    work.KindChangeList = List({k});
    work.UpdateList = List({u, u2});
    work.NewList = List({Row("N1")});
    in.PageSize = 2;
    // This answer refuses OLDK, and OLDU under a lower-case GUID, so both originals stay online.
    blockAnswer = [](const json& block) {
        json refused = json::array();
        for (const json& g : block["DelInList"]) {
            if (g == "OLDK")
                refused.push_back(g);
            if (g == "OLDU")
                refused.push_back("oldu");  // in another case
        }
        // For example, the first block, holding GONE and OLDK, gives SucessCount 2 - 1 = 1.
        const auto n = block["UserStockICList"].size() + block["DelInList"].size() - refused.size();
        return json{{"SucessCount", n}, {"DelFailGuid", refused}, {"AddFailGuid", json::array()}, {"FileLogID", 9}};
    };
    bool full = false;
    in.Finished = [&] { full = true; };
    ASSERT_TRUE(Run());
    QStringList sent;
    for (const json& b : Blocks())
        for (const json& r : b["UserStockICList"])
            sent << QString::fromStdString(r["GUID"].get<std::string>());
    // K1 and U1 are dropped because their originals were kept. Sending them would put the same key
    // online twice. N1 goes before U2 because new rows precede updates.
    EXPECT_EQ(sent, (QStringList{"N1", "U2"}));
    EXPECT_EQ(CachedGuids(), (QStringList{"N1", "OLDK", "OLDU", "U2"}));
    // Refused deletions set the stored version to 0, yet the run still succeeds and calls
    // Finished.
    EXPECT_EQ(db.ReadStockVer(77), 0);  // the next run downloads the whole stock
    EXPECT_TRUE(full);
}

// The kind of a changed row sent again is noted before its original goes,
// and the note goes once the replacement is accepted.
TEST_F(UploadFixture, TheKindOfAChangedRowIsNotedUntilItsReplacementIsAccepted) {
    // This lists the pending-kind notes of mode umUpdate as "key recommended in-stock".
    auto notes = [this] {
        QStringList out;
        db.SelectPendingKinds(umUpdate, [&](const QString& key, int rec, int inStock) {
            out << QStringLiteral("%1 %2 %3").arg(key).arg(rec).arg(inStock);
        });
        return out;
    };
    Cache("OLDA");
    TSendRow a = Row("A1");
    a.Original = 0;
    a.IsRecommended = 1;
    work.DeleteList = List({Del("OLDA")});
    work.UpdateList = List({a});
    // The key is computed the same way the upload keys the note, from the checked record.
    const QString key = DuplicateKey(accepted[0]);
    QStringList seenAtDelete;
    bool failAdd = true;
    // The notes are read while the deletion block is being answered, to show the note exists
    // before the original goes.
    blockAnswer = [&](const json& block) {
        if (!block["DelInList"].empty())
            seenAtDelete = notes();
        const bool refuse = failAdd && !block["UserStockICList"].empty();
        return json{{"SucessCount", refuse ? 0 : 1}, {"DelFailGuid", json::array()}, {"AddFailGuid", json::array()}};
    };
    ASSERT_TRUE(Run());
    // The note holds IsRecommended 1 and the row's in-stock value, 2.
    EXPECT_EQ(seenAtDelete, QStringList{key + " 1 2"});
    EXPECT_EQ(notes(), QStringList{key + " 1 2"});  // the replacement was refused

    // The next run sends it as new (its original is gone); once accepted, the note goes.
    failAdd = false;
    // For the second run, `work` and `accepted` are reset so A1 goes as a plain new row at index
    // 0. OLDA was deleted by the first run.
    work = TCompareResult{};
    accepted.clear();
    TSendRow again = Row("A1");
    again.IsRecommended = 1;
    work.NewList = List({again});
    ASSERT_TRUE(Run());
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_EQ(CachedGuids(), QStringList{"A1"});
}

// Rows the service refuses in the advantage or the in-stock kind (its amount
// used up since the run read it) go once more as normal rows, under new
// GUIDs; a normal row refused stays refused.
TEST_F(UploadFixture, RowsRefusedInTheirKindAreSentAgainAsNormalRows) {
    // A1 is advantage, X1 is in-stock, N1 is normal, and N2 is a normal row the service refuses by
    // its model "MN2".
    TSendRow a = Row("A1"), x = Row("X1"), n = Row("N1"), full = Row("N2");
    a.IsRecommended = 1;
    x.IsInstock = 1;
    work.NewList = List({a, x, n, full});
    blockAnswer = [](const json& block) {
        json refused = json::array();
        for (const json& r : block["UserStockICList"])
            if (r["IsRecommended"] == 1 || r["IsInStock"] == 1 || r["PModel"] == "MN2")
                refused.push_back(r["GUID"]);
        return json{{"SucessCount", block["UserStockICList"].size() - refused.size()},
                    {"DelFailGuid", json::array()}, {"AddFailGuid", refused}, {"FileLogID", 9}};
    };
    // Block 1 sends all four rows, and three are refused. Block 2 resends only A1 and X1 as normal
    // rows under new GUIDs. The refused normal N2 is not resent.
    ASSERT_TRUE(Run());
    const std::vector<json> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(blocks[1]["UserStockICList"].size(), 2u);
    QStringList models;
    for (const json& r : blocks[1]["UserStockICList"]) {
        models << QString::fromStdString(r["PModel"].get<std::string>());
        EXPECT_EQ(r["IsRecommended"], 2);
        EXPECT_EQ(r["IsInStock"], 2);
        EXPECT_NE(r["GUID"], "A1");
        EXPECT_NE(r["GUID"], "X1");
    }
    EXPECT_EQ(models, (QStringList{"MA1", "MX1"}));
    // N1 plus the two resent rows make 3 appended and 3 cached rows, all with both kind flags at
    // 2.
    EXPECT_EQ(remark.AppendRow, 3);
    int normal = 0;
    db.SelectAll([&](const TCacheRow& r) { normal += r.IsRecommended == 2 && r.IsInStock == 2; });
    EXPECT_EQ(normal, 3);
    EXPECT_EQ(CachedGuids().size(), 3);
}

// Notes belong to the kind-"all" runs of one mode: a run of another kind or
// mode replaces the stock they were kept for, and so does a list that is the
// whole stock without their keys.
TEST_F(UploadFixture, KindNotesEndWhenAnotherRunReplacesTheStock) {
    // One note is made for mode umUpdate before each run. The run itself sends only the file log,
    // since `work` has no lists. The note survives only if the run has the same kind and mode and
    // either does not replace the stock or lists the noted key among its checked rows.
    struct Case {
        const char* name;
        int kind, mode;
        bool replaces;
        bool listed;  // the list holds the noted key
        bool kept;
    };
    const Case cases[] = {
        {"the same kind and mode", skAll, umUpdate, false, false, true},
        {"another mode", skAll, umDeleteAll, true, true, false},
        {"another kind", skAdvantage, umUpdate, false, true, false},
        {"the whole stock, the key listed", skAll, umUpdate, true, true, true},
        {"the whole stock without the key", skAll, umUpdate, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accepted.clear();
        work = TCompareResult{};
        // OTHER is always checked, so the "listed" cases differ only in whether NOTED is among the
        // checked rows.
        Row("OTHER");
        TICRecord noted;
        noted.Model = QStringLiteral("NOTED");
        noted.Quantity = QStringLiteral("1");
        if (c.listed)
            accepted.push_back(noted);
        db.NotePendingKind(DuplicateKey(noted), 1, 2, umUpdate);
        in.StockKind = c.kind;
        in.UploadMode = c.mode;
        in.ReplacesStock = c.replaces;
        ASSERT_TRUE(Run());
        int notes = 0;
        // Notes are counted under every mode, so a note moved to another mode would not pass as
        // ended.
        for (const int mode : {umUpdate, umKeepInStock, umKeepAdvantage, umKeepBoth, umDeleteAll, umNone})
            db.SelectPendingKinds(mode, [&](const QString&, int, int) { ++notes; });
        EXPECT_EQ(notes, c.kept ? 1 : 0);
        // The note is dropped after each case so the next one starts with a single note.
        db.DropPendingKind(DuplicateKey(noted));
    }
}
