#pragma once
// The business calls that the synchronisation and the upload make, each one
// remote call through the module's session. A call whose exchange failed has
// already been reported by the session and throws; any answer that reached
// the service comes back with its code.
#include "stock/remote/uEntity.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace stock {

struct TCallAnswer {
    int Code = 0;     // TRequestStatus: 0 success, 2..5 refused
    QString Result;   // empty unless Code is 0
    QString Msg;
};

class TStockCalls {
public:
    virtual ~TStockCalls() = default;
    virtual TCallAnswer HasChangedAfterDate(std::int32_t version, std::int32_t pageSize) = 0;
    virtual TCallAnswer GetStockICInsideResultEx(std::int32_t version, std::int32_t pageSize,
                                                 std::int32_t pageIndex) = 0;
    virtual TCallAnswer GetUploadVersion() = 0;
    virtual TCallAnswer BlockAddEditStockIcInside(const QString& block) = 0;
    virtual TCallAnswer BlockUpdateDate() = 0;
    virtual TCallAnswer AddICAUIFileLog(const TUpLoadRemark& remark, std::int32_t fileLogId) = 0;
};

// How a run of a worker thread reports its end to the form.
struct TRunReport {
    std::function<void(const QString&)> Log;      // the module's error log
    std::function<void(const QString&)> Message;  // the form's message box; returns once it is closed
    std::function<void()> RestoreForm;
};

// An answer that the run cannot go on with; its text goes to the error log.
struct TStockRunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A run asked to stop (the form closes, or the run beside it failed): it
// ends without a message, its cache changes undone.
struct TRunStopped : std::runtime_error {
    TRunStopped() : std::runtime_error("stopped") {}
};

// The answer when the service took the call; a refusal (codes 2 to 5)
// leaves a run without an answer to go on with.
inline TCallAnswer RequireSuccess(TCallAnswer answer, const char* call) {
    if (answer.Code != 0)
        throw TStockRunError(std::string(call) + " answered code " + std::to_string(answer.Code) + ": " +
                             answer.Msg.toStdString());
    return answer;
}

}  // namespace stock
