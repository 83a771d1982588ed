/*
 * Checks the builders and readers of business calls against exact expected texts. Each builder
 * returns a TBLLCall whose Request names the method, the function class and the parameter class,
 * and carries a JSON ParamData. Its DataType picks text or binary transfer. The first two tests
 * fix those texts character for character, so key order and spacing matter. The last two tests
 * feed reply texts to ReadRemainAmount and ReadBlockAnswer. They expect no result when a number is
 * not a 32-bit integer or the text is not JSON.
 */
#include "stock/remote/uBLLCalls.h"

#include <gtest/gtest.h>

using namespace stock;

namespace {

// Each row pairs one builder's arguments with the texts its call must carry. The parameter is
// compared as a plain string, not as JSON, so the irregular spacing in some expected texts is part
// of the contract. For example, HasChangedAfterDateCall(77, 1000, 1) must give UxUpdateTime 77,
// PageSize 1000 and ParentUser 1, with PageIndex fixed at 0. GetUserEnabledServiceExCall must
// write ServiceTypeAdvantage as 1002.
TEST(BusinessCalls, ExactTexts) {
    struct Case {
        TBLLCall call;
        const char* method;
        const char* funClass;
        const char* paramClass;
        TDataType mode;
        const char* param;
    } cases[] = {
        {HasChangedAfterDateCall(77, 1000, 1), "HasChangedAfterDate", "Tarsk.BLL.Stock.StockICInSideBLL",
         "Tarsk.Model.StockIC.StockICInsideSearchParm", dtString,
         "{\"UxUpdateTime\":77,\"PageSize\" :1000,\"PageIndex\":0,\"ParentUser\":1}"},
        {GetStockICInsideResultExCall(-3, 500, 2, 1), "GetStockICInsideResultEx", "Tarsk.BLL.Stock.StockICInSideBLL",
         "Tarsk.Model.StockIC.StockICInsideSearchParm", dtBinary,
         "{\"UxUpdateTime\":-3,\"StoreType\":0,\"PageSize\" :500,\"PageIndex\":2,\"ParentUser\":1}"},
        {GetUploadVersionCall(10001), "GetUploadVersion", "Tarsk.BLL.User.UserBLL",
         "Tarsk.Model.DBModel.UserUploadVersion", dtString, "{\"dateType\":1,\"UserID\":10001}"},
        {BlockAddEditStockIcInsideCall(QStringLiteral("{\"x\":1}")), "BlockAddEditStockIcInside",
         "Tarsk.BLL.Stock.StockICInSideBLL", "Tarsk.Model.StockIC.StockICInsideSearchParm", dtBinary, "{\"x\":1}"},
        {BlockUpdateDateCall(1), "BlockUpdateDate", "Tarsk.BLL.Stock.StockICInSideBLL",
         "Tarsk.Model.StockIC.StockICInsideSearchParm", dtString, "{\"ParentUser\":1}"},
        {GetCurrUserStoreLocCodeCall(10001, 1), "GetCurrUserStoreLocCode", "Tarsk.BLL.Stock.StockICInSideBLL",
         "Tarsk.Model.DBModel.UserUploadVersion", dtString, "{\"UserID\":10001, \"DateType\":1}"},
        {GetUserEnabledServiceExCall(10001, ServiceTypeAdvantage, 1), "GetUserEnabledServiceEx",
         "Tarsk.BLL.ServicePurchase.ServicePurchaseBLL", "Tarsk.Model.ServicePurchase.UserServicesListParam",
         dtString, "{\"UserID\":10001,\"UserServiceType\":1002,\"ParentUser\":1}"},
    };
    for (const Case& c : cases) {
        // Labels every failure inside this iteration with the method name, so the failing row is
        // identified.
        SCOPED_TRACE(c.method);
        EXPECT_EQ(c.call.Request.FunMethodName.toStdString(), c.method);
        EXPECT_EQ(c.call.Request.FunClassName.toStdString(), c.funClass);
        EXPECT_EQ(c.call.Request.ParamClassName.toStdString(), c.paramClass);
        EXPECT_EQ(c.call.DataType, c.mode);
        EXPECT_EQ(c.call.Request.ParamData.toStdString(), c.param);
        // Every call is expected to use rtEntity, whether it is sent as text or binary.
        EXPECT_EQ(c.call.Request.ParamType, rtEntity);
        // Filled with the defaults when posted.
        EXPECT_TRUE(c.call.Request.FunAssemblyName.isEmpty());
        EXPECT_TRUE(c.call.Request.ParamAssemblyName.isEmpty());
    }
}

// AddICAUIFileLogCall writes every field of TUpLoadRemark in a fixed order. Fields left unset,
// such as CurRow, IsEn and ProviderName, appear as 0 or an empty string. TimeCount is set to 999
// but must not appear at all. The trailing FileLogID 4321 and UserID 10001 come from the call's
// own arguments.
TEST(BusinessCalls, FileLogText) {
    TUpLoadRemark r;
    r.Priority = 3;
    r.ExcelFile = QStringLiteral("IC  UpLoad");
    r.OverWrite = QStringLiteral("N");
    r.Status = 5;
    r.TotalRow = 120;
    r.ErrorCount = 1;
    r.FilterRow = 4;
    r.FilterNote = QStringLiteral("型号错误 : 第 3, 7 行 ；");
    r.AppendRow = 100;
    r.UnAppendStr = QStringLiteral("部分数据不符合规则,被过滤 ；");
    r.UpdateRow = 16;
    r.RepeatRow = 2;
    r.ImportStatus = 3;
    r.UnUpdateRow = 7;
    r.UpdateStatusCount = 8;
    r.TimeCount = 999;  // not sent
    const TBLLCall call = AddICAUIFileLogCall(r, 4321, 10001);
    EXPECT_EQ(call.Request.FunMethodName, QStringLiteral("AddICAUIFileLog"));
    EXPECT_EQ(call.Request.FunClassName, QStringLiteral("Tarsk.BLL.Stock.AUIFileLogBLL"));
    EXPECT_EQ(call.Request.ParamClassName, QStringLiteral("Tarsk.Model.DBModel.AUIFileLog"));
    EXPECT_EQ(call.DataType, dtString);
    EXPECT_EQ(call.Request.ParamData.toStdString(),
              "{\"Priority\":3,\"ExcelFile\":\"IC  UpLoad\",\"OverWrite\":\"N\",\"Status\":5,\"CurRow\":0,"
              "\"TotalRow\":120,\"ErrorCount\":1,\"FilterRow\":4,\"FilterNote\":\"型号错误 : 第 3, 7 行 ；\","
              "\"AppendRow\":100,\"UnAppendRow\":0,\"UnAppendStr\":\"部分数据不符合规则,被过滤 ；\","
              "\"UpdateRow\":16,\"RepeatRow\":2,\"IsEn\":0,\"OtherNote\":\"\",\"IsFail\":0,\"ProviderName\":\"\","
              "\"MergeCols\":0,\"ImportStatus\":3,\"UnUpdateRow\":7,\"UpdateStatusCount\":8,"
              "\"IsCompactVersion\": 0,\"FileLogID\":4321,\"UserID\":10001}");
    // A quote in a free text stays inside its string.
    r.OtherNote = QStringLiteral("a\"b");
    // FileLogText gives the parameter text alone. The accept check only asks whether it parses as
    // JSON, which fails unless the quote inside OtherNote is escaped.
    EXPECT_TRUE(nlohmann::json::accept(FileLogText(r, 1, 1).toStdString()));
}

// Only the key spelled ReaminAmount is read, so RemainAmount gives nothing. Digits sent as a text
// are read as the number. Values are accepted inside the signed 32-bit range and rejected just
// outside it: 2147483647 is kept and 2147483648 gives no amount.
TEST(BusinessCalls, ReadRemainAmount) {
    struct Case {
        const char* result;
        std::optional<std::int32_t> amount;
    } cases[] = {
        {"{\"ReaminAmount\":250,\"ServiceName\":\"x\"}", 250},
        {"{\"RemainAmount\":250}", std::nullopt},
        // Some services send their numbers as texts.
        {"{\"ReaminAmount\":\"250\"}", 250},
        {"{\"ReaminAmount\":\"99970\"}", 99970},
        {"{\"ReaminAmount\":\"lots\"}", std::nullopt},
        {"{\"ReaminAmount\":\"4294967296\"}", std::nullopt},
        {"{\"ReaminAmount\":null}", std::nullopt},
        {"", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"ReaminAmount\":-5}", -5},
        {"{\"ReaminAmount\":2147483647}", 2147483647},
        // Past the 32-bit field: no amount, never a wrapped one.
        {"{\"ReaminAmount\":4294967296}", std::nullopt},
        {"{\"ReaminAmount\":2147483648}", std::nullopt},
        {"{\"ReaminAmount\":-2147483649}", std::nullopt},
        {"{\"ReaminAmount\":18446744073709551615}", std::nullopt},
    };
    // The streamed input text is added to the failure message, which names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(ReadRemainAmount(QString::fromUtf8(c.result)), c.amount) << c.result;
}

// A null DelFailGuid reads as absent. The empty string in AddFailGuid stays in the list as an
// empty entry, so the list length matches what the service sent.
TEST(BusinessCalls, ReadBlockAnswer) {
    const auto a = ReadBlockAnswer(QStringLiteral(
        "{\"SucessCount\":3,\"FailCount\":1,\"WarnMsg\":\"注意\",\"VersionSpan\":88,\"FileLogID\":5,"
        "\"DelFailGuid\":null,\"AddFailGuid\":[\"g1\",\"\"]}"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Result.SucessCount, 3);
    EXPECT_EQ(a->Result.FailCount, 1);
    EXPECT_EQ(a->Result.WarnMsg, QStringLiteral("注意"));
    EXPECT_EQ(a->Result.VersionSpan, 88);
    EXPECT_EQ(a->FileLogID, 5);
    EXPECT_FALSE(a->DelFailGuid);
    EXPECT_EQ(a->AddFailGuid, (QStringList{QStringLiteral("g1"), QString()}));
    // Counts sent as texts of their digits are those counts.
    const auto texts = ReadBlockAnswer(QStringLiteral(
        "{\"SucessCount\":\"10\",\"FailCount\":\" 2\",\"VersionSpan\":\"77\",\"FileLogID\":\"9\",\"WarnMsg\":null}"));
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->Result.SucessCount, 10);
    EXPECT_EQ(texts->Result.FailCount, 2);
    EXPECT_EQ(texts->Result.VersionSpan, 77);
    EXPECT_EQ(texts->FileLogID, 9);
    // A count that is no 32-bit integer makes the answer unreadable: read as
    // 0 it would hide the rows the service took.
    for (const char* bad : {"{\"SucessCount\":4294967299}", "{\"VersionSpan\":-4294967295}",
                            "{\"SucessCount\":\"ten\"}", "{\"FailCount\":1.5}", "{\"FileLogID\":[1]}",
                            "{\"SucessCount\":\"\"}"})
        EXPECT_FALSE(ReadBlockAnswer(QString::fromUtf8(bad))) << bad;
    // A null count reads as 0 and the answer is still returned, as is an object with no keys. Text
    // that is not JSON, such as ok, gives no answer.
    const auto nulls = ReadBlockAnswer(QStringLiteral("{\"SucessCount\":null}"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->Result.SucessCount, 0);
    const auto empty = ReadBlockAnswer(QStringLiteral("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Result.SucessCount, 0);
    EXPECT_FALSE(ReadBlockAnswer(QStringLiteral("ok")));
}

}  // namespace
