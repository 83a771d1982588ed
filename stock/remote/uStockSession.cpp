/*
 * Each business call builds its request with the matching builder and sends it through
 * CallService, which adds the session id and user id; the answer's code, result and message are
 * copied into a TCallAnswer. Calls that carry the parent user take it from the constructor, and
 * the others take the session's user id, which is read under the session lock.
 */
#include "stock/remote/uStockSession.h"

#include "stock/remote/uBLLCalls.h"
#include "stock/run/uICError.h"
#include "stock/remote/uWCFSession.h"

namespace stock {

namespace {

TCallAnswer Send(const TBLLCall& call) {
    const TResponseEntity r = CallService(call);
    return {static_cast<int>(r.Code), r.Result, r.Msg};
}

}  // namespace

TCallAnswer TSessionStockCalls::HasChangedAfterDate(std::int32_t version, std::int32_t pageSize) {
    return Send(HasChangedAfterDateCall(version, pageSize, FParentUser));
}

TCallAnswer TSessionStockCalls::GetStockICInsideResultEx(std::int32_t version, std::int32_t pageSize,
                                                         std::int32_t pageIndex) {
    return Send(GetStockICInsideResultExCall(version, pageSize, pageIndex, FParentUser));
}

TCallAnswer TSessionStockCalls::GetUploadVersion() {
    return Send(GetUploadVersionCall(SessionUserID()));
}

TCallAnswer TSessionStockCalls::BlockAddEditStockIcInside(const QString& block) {
    return Send(BlockAddEditStockIcInsideCall(block));
}

TCallAnswer TSessionStockCalls::BlockUpdateDate() {
    return Send(BlockUpdateDateCall(FParentUser));
}

TCallAnswer TSessionStockCalls::AddICAUIFileLog(const TUpLoadRemark& remark, std::int32_t fileLogId) {
    const TBLLCall call = AddICAUIFileLogCall(remark, fileLogId, SessionUserID());
    const TCallAnswer answer = Send(call);
    // The parameter text is logged after the send, whatever code came back.
    WriteICError(QLatin1String(FileLogLogPrefix) + call.Request.ParamData);
    return answer;
}

}  // namespace stock
