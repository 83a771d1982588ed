#pragma once
// The business calls of the synchronisation and the upload through the
// module's one session (CallService), each built as the service expects.
#include "stock/remote/uStockCalls.h"

#include <cstdint>

namespace stock {

class TSessionStockCalls : public TStockCalls {
public:
    explicit TSessionStockCalls(std::int32_t parentUser) : FParentUser(parentUser) {}

    TCallAnswer HasChangedAfterDate(std::int32_t version, std::int32_t pageSize) override;
    TCallAnswer GetStockICInsideResultEx(std::int32_t version, std::int32_t pageSize,
                                         std::int32_t pageIndex) override;
    TCallAnswer GetUploadVersion() override;
    TCallAnswer BlockAddEditStockIcInside(const QString& block) override;
    TCallAnswer BlockUpdateDate() override;
    // Also logs "RequestEntity.ParamData:" + the text sent.
    TCallAnswer AddICAUIFileLog(const TUpLoadRemark& remark, std::int32_t fileLogId) override;

private:
    std::int32_t FParentUser;
};

}  // namespace stock
