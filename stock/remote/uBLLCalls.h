#pragma once
// The business calls of the stock upload: server-side class and method,
// parameter class, mode and the parameter text, built exactly as the
// service expects them (their odd blanks included).
#include "stock/remote/uEntity.h"
#include "stock/remote/uWCFSession.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace stock {

inline constexpr const char* StockICInSideBLL = "Tarsk.BLL.Stock.StockICInSideBLL";
inline constexpr const char* UserBLL = "Tarsk.BLL.User.UserBLL";
inline constexpr const char* AUIFileLogBLL = "Tarsk.BLL.Stock.AUIFileLogBLL";
inline constexpr const char* ServicePurchaseBLL = "Tarsk.BLL.ServicePurchase.ServicePurchaseBLL";
inline constexpr const char* StockICInsideSearchParm = "Tarsk.Model.StockIC.StockICInsideSearchParm";
inline constexpr const char* UserUploadVersion = "Tarsk.Model.DBModel.UserUploadVersion";
inline constexpr const char* AUIFileLog = "Tarsk.Model.DBModel.AUIFileLog";
inline constexpr const char* UserServicesListParam = "Tarsk.Model.ServicePurchase.UserServicesListParam";

// Service types of the quota calls: all published, advantage, in-stock stock.
inline constexpr int ServiceTypeTotal = 1001;
inline constexpr int ServiceTypeAdvantage = 1002;
inline constexpr int ServiceTypeInStock = 1006;

inline constexpr const char* FileLogLogPrefix = "RequestEntity.ParamData:";

// Result "0": unchanged since the version.
TBLLCall HasChangedAfterDateCall(std::int32_t version, std::int32_t pageSize, std::int32_t parentUser);
// Binary; the result is a TStockICResultList.
TBLLCall GetStockICInsideResultExCall(std::int32_t version, std::int32_t pageSize, std::int32_t pageIndex,
                                      std::int32_t parentUser);
// The result is the current upload version in decimal. user: the session's user id.
TBLLCall GetUploadVersionCall(std::int32_t user);
// Binary; the parameter is the Serialize text of one TStockICUpLoadList.
TBLLCall BlockAddEditStockIcInsideCall(const QString& blockText);
TBLLCall BlockUpdateDateCall(std::int32_t parentUser);
// The file log of an upload; user: the session's user id.
TBLLCall AddICAUIFileLogCall(const TUpLoadRemark& remark, std::int32_t fileLogID, std::int32_t user);
// userId: the session's user id; the parent user goes under "DateType".
TBLLCall GetCurrUserStoreLocCodeCall(std::int32_t userId, std::int32_t parentUser);
// The remaining quota of one service type (ServiceType...).
TBLLCall GetUserEnabledServiceExCall(std::int32_t userId, std::int32_t serviceType, std::int32_t parentUser);

// The parameter text of AddICAUIFileLog: keys in their fixed order, texts
// as JSON strings, one blank after "IsCompactVersion": only.
QString FileLogText(const TUpLoadRemark& remark, std::int32_t fileLogID, std::int32_t user);

// The integer under "ReaminAmount" of a quota answer (a number or a text
// of one); nullopt when the result is not JSON or holds no integer there.
std::optional<std::int32_t> ReadRemainAmount(const QString& result);

// A block answer: the integers (numbers or texts of them) and texts under
// their keys (0 or empty when missing or null) and the two arrays of failed
// GUIDs (nullopt when missing or null). nullopt when the result is not a
// JSON object or a count there is no 32-bit integer.
struct TBlockAnswer {
    TUpLoadResult Result;
    std::int32_t FileLogID = 0;
    std::optional<QStringList> DelFailGuid;
    std::optional<QStringList> AddFailGuid;
};
std::optional<TBlockAnswer> ReadBlockAnswer(const QString& result);

}  // namespace stock
