/*
 * Builds the business-layer calls of the stock upload and reads the JSON answers of two of them.
 * Each ...Call function passes its server class, method, parameter class and mode to Make. The
 * parameter text is put together by string concatenation, so its spacing stays exactly as written.
 * FileLogText builds the file-log parameter the same way, quoting texts through JsonQuote.
 * ReadRemainAmount and ReadBlockAnswer parse result texts without exceptions and return nullopt
 * for anything that is not an object or holds a bad count.
 */
#include "stock/remote/uBLLCalls.h"

#include <nlohmann/json.hpp>

namespace stock {

namespace {

// Only class, method, parameter class, type, data and mode are set; ParamType is rtEntity for
// every call, and all other request fields keep their TBLLCall defaults.
TBLLCall Make(const char* funClass, const char* method, const char* paramClass, TDataType mode, const QString& data) {
    TBLLCall call;
    call.Request.FunClassName = QLatin1String(funClass);
    call.Request.FunMethodName = QLatin1String(method);
    call.Request.ParamClassName = QLatin1String(paramClass);
    call.Request.ParamType = rtEntity;
    call.Request.ParamData = data;
    call.DataType = mode;
    return call;
}

QString N(std::int32_t v) { return QString::number(v); }

using json = nlohmann::json;

// A JSON integer (or a text of one) that fits the 32-bit field; a larger
// one is no value of it.
std::optional<std::int32_t> Int32At(const json& o, const char* key) {
    // A missing key gives nullopt; a present one goes to JsonInt32OrText, so 42 and "42" both give
    // 42 while 3000000000 or 4.5 give nullopt.
    const auto it = o.find(key);
    return it == o.end() ? std::nullopt : JsonInt32OrText(*it);
}

// A count of a block answer: 0 when missing or null, nullopt when it is no
// 32-bit integer; read as 0 it would hide rows the service took.
std::optional<std::int32_t> CountAt(const json& o, const char* key) {
    const auto it = o.find(key);
    // For example {"FailCount":"7"} gives 7, {"FailCount":null} gives 0, and {"FailCount":true}
    // gives nullopt.
    if (it == o.end() || it->is_null())
        return 0;
    return JsonInt32OrText(*it);
}

std::optional<QStringList> TextsAt(const json& o, const char* key) {
    const auto it = o.find(key);
    // A missing key or any non-array (null, object, text) yields nullopt, so callers can tell an
    // absent list from an empty one.
    if (it == o.end() || !it->is_array())
        return std::nullopt;
    QStringList out;
    for (const json& v : *it)
        out << (v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString());
    return out;
}

}  // namespace

TBLLCall HasChangedAfterDateCall(std::int32_t version, std::int32_t pageSize, std::int32_t parentUser) {
    // Example: version 5, pageSize 100, parentUser 7 gives {"UxUpdateTime":5,"PageSize"
    // :100,"PageIndex":0,"ParentUser":7}. The blank before the colon after PageSize is kept, and
    // the page index is fixed at 0.
    return Make(StockICInSideBLL, "HasChangedAfterDate", StockICInsideSearchParm, dtString,
                "{\"UxUpdateTime\":" + N(version) + ",\"PageSize\" :" + N(pageSize) +
                    ",\"PageIndex\":0,\"ParentUser\":" + N(parentUser) + "}");
}

TBLLCall GetStockICInsideResultExCall(std::int32_t version, std::int32_t pageSize, std::int32_t pageIndex,
                                      std::int32_t parentUser) {
    // Differs from HasChangedAfterDate by the fixed StoreType 0, a caller-chosen PageIndex and
    // binary mode.
    return Make(StockICInSideBLL, "GetStockICInsideResultEx", StockICInsideSearchParm, dtBinary,
                "{\"UxUpdateTime\":" + N(version) + ",\"StoreType\":0,\"PageSize\" :" + N(pageSize) +
                    ",\"PageIndex\":" + N(pageIndex) + ",\"ParentUser\":" + N(parentUser) + "}");
}

TBLLCall GetUploadVersionCall(std::int32_t user) {
    // dateType is always 1 here and starts lowercase, unlike the DateType key of
    // GetCurrUserStoreLocCode.
    return Make(UserBLL, "GetUploadVersion", UserUploadVersion, dtString,
                "{\"dateType\":1,\"UserID\":" + N(user) + "}");
}

TBLLCall BlockAddEditStockIcInsideCall(const QString& blockText) {
    // The block text is passed on unchanged, so it must already be the serialized list.
    return Make(StockICInSideBLL, "BlockAddEditStockIcInside", StockICInsideSearchParm, dtBinary, blockText);
}

TBLLCall BlockUpdateDateCall(std::int32_t parentUser) {
    return Make(StockICInSideBLL, "BlockUpdateDate", StockICInsideSearchParm, dtString,
                "{\"ParentUser\":" + N(parentUser) + "}");
}

TBLLCall AddICAUIFileLogCall(const TUpLoadRemark& remark, std::int32_t fileLogID, std::int32_t user) {
    return Make(AUIFileLogBLL, "AddICAUIFileLog", AUIFileLog, dtString, FileLogText(remark, fileLogID, user));
}

TBLLCall GetCurrUserStoreLocCodeCall(std::int32_t userId, std::int32_t parentUser) {
    // The parent user is sent under DateType with a blank after the comma: userId 3, parentUser 9
    // gives {"UserID":3, "DateType":9}.
    return Make(StockICInSideBLL, "GetCurrUserStoreLocCode", UserUploadVersion, dtString,
                "{\"UserID\":" + N(userId) + ", \"DateType\":" + N(parentUser) + "}");
}

TBLLCall GetUserEnabledServiceExCall(std::int32_t userId, std::int32_t serviceType, std::int32_t parentUser) {
    return Make(ServicePurchaseBLL, "GetUserEnabledServiceEx", UserServicesListParam, dtString,
                "{\"UserID\":" + N(userId) + ",\"UserServiceType\":" + N(serviceType) +
                    ",\"ParentUser\":" + N(parentUser) + "}");
}

QString FileLogText(const TUpLoadRemark& r, std::int32_t fileLogID, std::int32_t user) {
    QString out;
    // key writes '{' before the first name and ',' before each later one, so the braces and commas
    // come out right only while every field goes through key.
    auto key = [&out](const char* name) {
        out += out.isEmpty() ? QLatin1Char('{') : QLatin1Char(',');
        out += QLatin1Char('"') + QLatin1String(name) + QStringLiteral("\":");
    };
    // The comma operator runs key first, then appends the number.
    auto num = [&](const char* name, std::int32_t v) { key(name), out += N(v); };
    auto text = [&](const char* name, const QString& v) { key(name), out += JsonQuote(v); };
    num("Priority", r.Priority);
    text("ExcelFile", r.ExcelFile);
    text("OverWrite", r.OverWrite);
    num("Status", r.Status);
    // CurRow is always sent as 0, whatever the remark holds.
    num("CurRow", 0);
    num("TotalRow", r.TotalRow);
    num("ErrorCount", r.ErrorCount);
    num("FilterRow", r.FilterRow);
    text("FilterNote", r.FilterNote);
    num("AppendRow", r.AppendRow);
    num("UnAppendRow", r.UnAppendRow);
    text("UnAppendStr", r.UnAppendStr);
    num("UpdateRow", r.UpdateRow);
    num("RepeatRow", r.RepeatRow);
    num("IsEn", r.IsEn);
    text("OtherNote", r.OtherNote);
    num("IsFail", r.IsFail);
    text("ProviderName", r.ProviderName);
    num("MergeCols", r.MergeCols);
    num("ImportStatus", r.ImportStatus);
    num("UnUpdateRow", r.UnUpdateRow);
    num("UpdateStatusCount", r.UpdateStatusCount);
    key("IsCompactVersion");
    // Unlike every other field, a blank precedes this value, giving ...,"IsCompactVersion":
    // 1,"FileLogID":...
    out += QLatin1Char(' ') + N(r.IsCompactVersion);
    num("FileLogID", fileLogID);
    num("UserID", user);
    // Only the closing brace is added here; the opening one came from the first key call.
    return out + QLatin1Char('}');
}

std::optional<std::int32_t> ReadRemainAmount(const QString& result) {
    // The final argument false turns off exceptions: malformed text yields a discarded value,
    // which is checked next.
    const json doc = json::parse(result.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    // The key is looked up as spelled, "ReaminAmount"; a text value such as " 15 " reads as 15.
    return Int32At(doc, "ReaminAmount");
}

std::optional<TBlockAnswer> ReadBlockAnswer(const QString& result) {
    const json doc = json::parse(result.toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    TBlockAnswer a;
    // All four counts are read before any is stored, so one bad count rejects the whole answer
    // instead of leaving it half filled.
    const std::optional<std::int32_t> counts[] = {CountAt(doc, "SucessCount"), CountAt(doc, "FailCount"),
                                                  CountAt(doc, "VersionSpan"), CountAt(doc, "FileLogID")};
    for (const auto& c : counts)
        if (!c)
            return std::nullopt;
    a.Result.SucessCount = *counts[0];
    a.Result.FailCount = *counts[1];
    a.Result.VersionSpan = *counts[2];
    a.FileLogID = *counts[3];
    const auto warn = doc.find("WarnMsg");
    // A WarnMsg that is missing, null or not a string leaves the default empty text.
    if (warn != doc.end() && warn->is_string())
        a.Result.WarnMsg = QString::fromStdString(warn->get<std::string>());
    a.DelFailGuid = TextsAt(doc, "DelFailGuid");
    a.AddFailGuid = TextsAt(doc, "AddFailGuid");
    return a;
}

}  // namespace stock
