/*
 * Tests the JSON writer of an upload block and the reader of a result page. Serialize on
 * TStockICUpLoadList is expected to write every key, even for an empty block, in a fixed order. It
 * must keep non-ASCII text as literal UTF-8 and put no space after separators. DeSerialize on
 * TStockICResultList either returns a filled list or throws EMarshalError with the text
 * "Marshalling error". Serialize and DeSerialize must also round-trip to the same text.
 */
#include "stock/remote/uEntity.h"

#include <gtest/gtest.h>

using namespace stock;

namespace {

// A default block must still carry all twelve keys, with 0 for numbers, "" for texts and [] for
// lists, in exactly this order.
TEST(Serialize, EmptyBlockCarriesEveryKey) {
    TStockICUpLoadList block;
    EXPECT_EQ(block.Serialize().toStdString(),
              "{\"PageSize\":0,\"TotalCount\":0,\"TotalPage\":0,\"UserStockICList\":[],\"DelInList\":[],"
              "\"TotalRow\":0,\"AppendRow\":0,\"UpdateRow\":0,\"FilterRow\":0,\"FilterNote\":\"\","
              "\"FileLogID\":0,\"ParentUser\":0}");
}

TEST(Serialize, RowsTextsAndEscapes) {
    TStockICUpLoadList block;
    block.DelInList = {QStringLiteral("G-1"), QStringLiteral("G-2")};
    block.FilterNote = QStringLiteral("型号错误 : 第 3 行 ；");
    block.ParentUser = 1;
    TStockICUpLoad row;
    row.PModel = QStringLiteral("LM\"358\"\\N");
    row.PQuantity = -5;
    row.IsRecommended = 1;
    row.IsInStock = 2;
    row.GUID = QStringLiteral("ABC");
    row.UserID = 10001;
    row.StoreLocationCode = QStringLiteral("755");
    block.UserStockICList.push_back(row);
    const nlohmann::json parsed = nlohmann::json::parse(block.Serialize().toStdString());
    EXPECT_EQ(parsed["DelInList"], nlohmann::json::array({"G-1", "G-2"}));
    EXPECT_EQ(parsed["ParentUser"], 1);
    const auto& r = parsed["UserStockICList"][0];
    // Each row must carry all 17 keys, including those never set, such as UxUpdateDate, which
    // appears as 0.
    EXPECT_EQ(r.size(), 17u);
    EXPECT_EQ(r["PModel"], "LM\"358\"\\N");
    EXPECT_EQ(r["PQuantity"], -5);
    EXPECT_EQ(r["StoreLocationCode"], "755");
    EXPECT_EQ(r["UxUpdateDate"], 0);
    const QString text = block.Serialize();
    EXPECT_TRUE(text.contains(QStringLiteral("\"FilterNote\":\"型号错误 : 第 3 行 ；\""))) << text.toStdString();
    // The C++ literal stands for the raw text "PModel":"LM\"358\"\\N", so each quote and backslash
    // must be escaped exactly once.
    EXPECT_TRUE(text.contains(QStringLiteral("\"PModel\":\"LM\\\"358\\\"\\\\N\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("\\u")));
    EXPECT_FALSE(text.contains(QStringLiteral(", ")));
}

// Wraps one row text in a page object. Passing a shorter head drops a page field, which lets a
// case test that page fields are required.
QString Page(const std::string& row, const std::string& head = "\"PageSize\":50,\"TotalCount\":1,\"TotalPage\":1") {
    return QString::fromStdString("{" + head + ",\"ResultList\":[" + row + "]}");
}

// Carries every field a result row can hold. PQuality is null to show that a null text field reads
// as an empty QString.
const std::string kFullRow =
    "{\"StockICInsideID\":9,\"UserID\":10001,\"PModel\":\"LM358\",\"PProductor\":\"TI\",\"PProductDate\":\"21+\","
    "\"PPackage\":\"SOP8\",\"PQuality\":null,\"PQuantity\":100,\"PCostPrice\":\"1.2\",\"PPrice\":\"1.5\","
    "\"PRemark\":\"备注\",\"PMemo\":\"\",\"IsRecommended\":1,\"IsInStock\":2,\"UxUpdateDate\":77,"
    "\"PDealer\":\"d\",\"GUID\":\"g-1\",\"UpdateDate\":\"2026-01-01\",\"StoreLocationCode\":\"755\","
    "\"StoreLocation\":\"深圳\"}";

TEST(DeSerialize, GoodPage) {
    const auto list = TStockICResultList::DeSerialize(Page(kFullRow));
    EXPECT_EQ(list->PageSize, 50);
    EXPECT_EQ(list->TotalPage, 1);
    ASSERT_EQ(list->ResultList.size(), 1u);
    const TStockICResult& r = list->ResultList[0];
    EXPECT_EQ(r.StockICInsideID, 9);
    EXPECT_EQ(r.PModel, QStringLiteral("LM358"));
    EXPECT_EQ(r.PQuality, QString());
    EXPECT_EQ(r.PQuantity, 100);
    EXPECT_EQ(r.PRemark, QStringLiteral("备注"));
    EXPECT_EQ(r.IsRecommended, 1);
    EXPECT_EQ(r.IsInStock, 2);
    EXPECT_EQ(r.UxUpdateDate, 77);
    EXPECT_EQ(r.StoreLocation, QStringLiteral("深圳"));
    // What Serialize writes reads back the same.
    EXPECT_EQ(TStockICResultList::DeSerialize(list->Serialize())->Serialize(), list->Serialize());
}

TEST(DeSerialize, Cases) {
    // Replaces the first occurrence of from in kFullRow. from must occur there: if find returns
    // npos, replace throws std::out_of_range and the case fails before DeSerialize runs.
    auto with = [](const std::string& from, const std::string& to) {
        std::string row = kFullRow;
        row.replace(row.find(from), from.size(), to);
        return Page(row);
    };
    // The rows set these rules. Integer fields may be decimal strings but must be present,
    // non-null, whole and within 32 bits. Text fields may be missing but may not be numbers. The
    // three page fields are required, while ResultList may be empty or missing.
    struct Case {
        const char* name;
        QString text;
        bool ok;
    } cases[] = {
        {"integer as a decimal string", with("\"PQuantity\":100", "\"PQuantity\":\"100\""), true},
        {"text field missing", with("\"PDealer\":\"d\",", ""), true},
        {"empty list", Page(""), true},
        {"no ResultList", QStringLiteral("{\"PageSize\":1,\"TotalCount\":0,\"TotalPage\":0}"), true},
        {"PQuantity missing", with("\"PQuantity\":100,", ""), false},
        {"integer null", with("\"PQuantity\":100", "\"PQuantity\":null"), false},
        {"integer not numeric", with("\"PQuantity\":100", "\"PQuantity\":\"many\""), false},
        {"integer with a fraction", with("\"PQuantity\":100", "\"PQuantity\":1.5"), false},
        {"integer beyond 32 bits", with("\"PQuantity\":100", "\"PQuantity\":4294967296"), false},
        {"text as a number", with("\"PPrice\":\"1.5\"", "\"PPrice\":1.5"), false},
        {"page field missing", Page(kFullRow, "\"PageSize\":50,\"TotalCount\":1"), false},
        {"row not an object", Page("7"), false},
        {"not JSON", QStringLiteral("<html>"), false},
        {"empty", QString(), false},
        {"an array", QStringLiteral("[]"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ok) {
            EXPECT_NO_THROW(TStockICResultList::DeSerialize(c.text));
        } else {
            // The case passes only when EMarshalError is thrown. Any other exception type escapes
            // this catch, and gtest reports the test as failed.
            try {
                TStockICResultList::DeSerialize(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const EMarshalError& e) {
                EXPECT_STREQ(e.what(), "Marshalling error");
            }
        }
    }
}

}  // namespace
