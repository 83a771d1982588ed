/*
 * Records each overridden TStockCalls method as a Call made of its name, its integer arguments and
 * its text argument. It returns what the test's answer function gives for that call, or a default
 * TCallAnswer when no function is set. AddICAUIFileLog works apart from this: it keeps the remark
 * and id, records the call, and can throw instead of answering.
 */
#pragma once
// Business calls answered by the test: each call is recorded, and answered by
// the handler the test set for it (success with an empty result otherwise).
#include "stock/remote/uStockCalls.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

namespace stock_test {

struct FakeStockCalls : stock::TStockCalls {
    struct Call {
        QString method;
        std::vector<std::int32_t> numbers;
        QString text;
    };
    std::vector<Call> calls;
    std::function<stock::TCallAnswer(const Call&)> answer;
    std::vector<stock::TUpLoadRemark> fileLogs;
    std::vector<std::int32_t> fileLogIds;
    bool fileLogThrows = false;

    stock::TCallAnswer Record(Call c) {
        calls.push_back(c);
        // The answer gets the stored element, so calls already holds this call when the answer
        // runs.
        return answer ? answer(calls.back()) : stock::TCallAnswer{};
    }
    stock::TCallAnswer HasChangedAfterDate(std::int32_t v, std::int32_t s) override {
        return Record({"HasChangedAfterDate", {v, s}, {}});
    }
    stock::TCallAnswer GetStockICInsideResultEx(std::int32_t v, std::int32_t s, std::int32_t n) override {
        return Record({"GetStockICInsideResultEx", {v, s, n}, {}});
    }
    stock::TCallAnswer GetUploadVersion() override { return Record({"GetUploadVersion", {}, {}}); }
    stock::TCallAnswer BlockAddEditStockIcInside(const QString& block) override {
        return Record({"BlockAddEditStockIcInside", {}, block});
    }
    stock::TCallAnswer BlockUpdateDate() override { return Record({"BlockUpdateDate", {}, {}}); }
    stock::TCallAnswer AddICAUIFileLog(const stock::TUpLoadRemark& remark, std::int32_t id) override {
        fileLogs.push_back(remark);
        fileLogIds.push_back(id);
        calls.push_back({"AddICAUIFileLog", {id}, {}});
        // The remark, id and call are recorded before the throw, so a test can check that a failed
        // log was still attempted.
        if (fileLogThrows)
            throw std::runtime_error("Operation aborted");
        return {};
    }
    QStringList Methods() const {
        QStringList out;
        for (const auto& c : calls)
            out << c.method;
        return out;
    }
};

}  // namespace stock_test
