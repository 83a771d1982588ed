#pragma once
// The check run: store-location codes, the list's loading, the rows'
// check and the result files, reporting to its host.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "stock/lists/uICRecord.h"

namespace stock {

inline constexpr char LoadErrorPrefix[] = "用户原始文件加载: ";
inline constexpr char CheckErrorPrefix[] = "上传文件检测 : ";
inline constexpr char SaveErrorPrefix[] = "检测临时文件保存 : ";
inline constexpr char LoadFailedMessage[] = "文件加载出错!";
inline constexpr char CheckFailedMessage[] = "上传文件检测失败!";
inline constexpr char SaveFailedMessage[] = "检测文件失败! 上传库存之前请先关闭 Excel 文件!";
inline constexpr char OperationAborted[] = "Operation aborted";
// The bar's total runs this far past the rows: a check alone never fills it.
inline constexpr int ProgressReserve = 20000;

// What the run needs from the form and the session; called on the run's thread.
class ICheckHost {
public:
    virtual ~ICheckHost() = default;
    // The user's in-stock codes from the service; throws on failure, after
    // the call has logged and shown its own message.
    virtual QStringList StoreLocationCodes() = 0;
    virtual void WriteICError(const QString& text) = 0;
    // Shows the text and returns once the user has closed it.
    virtual void ImportMessage(const QString& text) = 0;
    virtual void RestoreForm() {}
    virtual void Progress(qint64 /*done*/, qint64 /*total*/) {}
    virtual bool StopRequested() { return false; }
    virtual std::uint32_t Now();
};

struct TCheckJob {
    QString FileName;
    int StockKind = 3;
    QStringList StoreLocCodes;
    QString ImportICFolder;
};

struct TCheckReport {
    bool CheckOK = false;
    bool Stopped = false;
    std::uint32_t StartTick = 0;
    qint64 SourceRows = 0;  // data rows read, header left out
    int RightCount = 0;
    int ErrorCount = 0;
    int DumpCount = 0;
    int TotalRow = 0;
    int FilterRow = 0;
    int RepeatRow = 0;
    QString FilterNote;
    TICRecordList AcceptedRows;
    int CountNum() const { return RightCount + ErrorCount + DumpCount; }
};

class TCheckXlsFileFormatThread {
public:
    explicit TCheckXlsFileFormatThread(TCheckJob job) : FJob(std::move(job)) {}

    // The whole run; never throws. A run that fails or is stopped before
    // its result files are written removes those of an earlier run.
    TCheckReport Execute(ICheckHost& host);

private:
    TCheckJob FJob;
};

}  // namespace stock
