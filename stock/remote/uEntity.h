#pragma once
// The entities whose JSON form travels as the parameter or the result of
// the business calls, and the records of one block's answer and of the
// upload's file log.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

namespace stock {

// A text that cannot be read as the entity it should hold.
class EMarshalError : public std::runtime_error {
public:
    EMarshalError() : std::runtime_error("Marshalling error") {}
};

class TBaseEntity {
public:
    virtual ~TBaseEntity() = default;
    // One JSON object, a key per field (base classes included), no blanks,
    // non-ASCII characters as they are.
    QString Serialize() const;

    // Adds the object's keys to out.
    virtual void WriteJson(nlohmann::ordered_json& out) const;
};

class TPageEntity : public TBaseEntity {
public:
    std::int32_t PageSize = 0;
    std::int32_t TotalCount = 0;
    std::int32_t TotalPage = 0;

    void WriteJson(nlohmann::ordered_json& out) const override;
};

class TConditionResult : public TPageEntity {};

// The fields that an online row and a row to upload share.
class TStockICRow : public TBaseEntity {
public:
    QString PModel;
    QString PProductor;
    QString PProductDate;
    QString PPackage;
    QString PQuality;
    std::int32_t PQuantity = 0;
    QString PCostPrice;
    QString PPrice;
    QString PRemark;
    QString PMemo;
    std::int32_t IsRecommended = 0;  // 1: advantage stock
    std::int32_t IsInStock = 0;      // 1: in-stock, 2: not
    std::int32_t UxUpdateDate = 0;   // the row's stock version
    QString PDealer;
    QString GUID;

protected:
    // Adds the shared fields' keys, in their order.
    void WriteRowFields(nlohmann::ordered_json& out) const;
};

// One online stock row as the service returns it.
class TStockICResult : public TStockICRow {
public:
    std::int32_t StockICInsideID = 0;
    std::int32_t UserID = 0;
    QString UpdateDate;
    QString StoreLocationCode;
    QString StoreLocation;

    void WriteJson(nlohmann::ordered_json& out) const override;
};

class TStockICResultList : public TConditionResult {
public:
    std::vector<TStockICResult> ResultList;

    // Integer fields must be JSON numbers or strings holding a decimal
    // number; text fields may be missing or null. Throws EMarshalError.
    static std::unique_ptr<TStockICResultList> DeSerialize(const QString& text);
    // DeSerialize of a document already parsed.
    static std::unique_ptr<TStockICResultList> FromJson(const nlohmann::json& doc);

    void WriteJson(nlohmann::ordered_json& out) const override;
};

// One row to upload.
class TStockICUpLoad : public TStockICRow {
public:
    std::int32_t UserID = 0;
    QString StoreLocationCode;

    void WriteJson(nlohmann::ordered_json& out) const override;
};

// One upload block; the inherited page fields stay 0.
class TStockICUpLoadList : public TConditionResult {
public:
    std::vector<TStockICUpLoad> UserStockICList;
    QStringList DelInList;  // GUIDs of online rows to delete
    std::int32_t TotalRow = 0;
    std::int32_t AppendRow = 0;
    std::int32_t UpdateRow = 0;
    std::int32_t FilterRow = 0;
    QString FilterNote;
    std::int32_t FileLogID = 0;
    std::int32_t ParentUser = 0;

    void WriteJson(nlohmann::ordered_json& out) const override;
};

// One block's answer.
struct TUpLoadResult {
    std::int32_t SucessCount = 0;
    std::int32_t FailCount = 0;
    QString WarnMsg;
    std::int32_t VersionSpan = 0;
};

// The values of the upload's file log, in their order; QueryQuotas of the
// upload form sets the starting values of a run.
struct TUpLoadRemark {
    std::int32_t Priority = 0;
    QString ExcelFile;
    QString OverWrite;
    std::int32_t Status = 0;
    std::int32_t CurRow = 0;
    std::int32_t TotalRow = 0;
    std::int32_t TimeCount = 0;  // not sent
    std::int32_t ErrorCount = 0;
    std::int32_t FilterRow = 0;
    QString FilterNote;
    std::int32_t AppendRow = 0;
    std::int32_t UnAppendRow = 0;
    QString UnAppendStr;
    std::int32_t UpdateRow = 0;
    std::int32_t RepeatRow = 0;
    std::int32_t IsEn = 0;
    QString OtherNote;
    std::int32_t IsFail = 0;
    QString ProviderName;
    std::int32_t MergeCols = 0;
    std::int32_t ImportStatus = 0;
    std::int32_t UnUpdateRow = 0;
    std::int32_t UpdateStatusCount = 0;
    std::int32_t IsCompactVersion = 0;
};

// A JSON integer that fits a signed 32-bit field; nullopt for anything else.
std::optional<std::int32_t> JsonInt32(const nlohmann::json& value);
// The same, or a JSON string of a decimal integer in that range, as some
// services send their numbers.
std::optional<std::int32_t> JsonInt32OrText(const nlohmann::json& value);

// The text as a JSON string literal, quotes included.
QString JsonQuote(const QString& text);

}  // namespace stock
