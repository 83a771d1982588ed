#pragma once
// The stand-in's stock service: users, sessions and one in-memory stock
// per user, answering the business calls of the stock upload.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform_sim {

struct StockUser {
    int id = 0;
    std::string name;
    std::string password;
};

// The answer of one call, before it is wrapped in an envelope.
struct StockAnswer {
    int code = 0;
    std::string message;
    std::string result;
    std::string sessionId;
    int userId = 0;
};

class StockStore {
public:
    explicit StockStore(std::vector<StockUser> users);

    StockAnswer Login(const std::string& userName, const std::string& password);
    // A call of the session; binary tells which service it came through.
    StockAnswer Call(const std::string& sessionId, int userId, const std::string& funClass,
                     const std::string& method, const std::string& paramClass, const std::string& paramData,
                     bool binary);

    // Test hooks: fills the user's stock with rows generated from a
    // number, sets the version, quotas and store-location codes.
    bool Seed(int userId, int rows, int version, const std::map<int, int>& quotas,
              const std::vector<std::string>& codes);
    // Test hook: the user's stock becomes these rows (objects as a block
    // carries them) at the next version, or at `version` when it is above 0.
    bool Load(int userId, const nlohmann::json& rows, int version);
    // Every session ends: the next call of each answers code 3.
    void ExpireSessions();
    // Test hook: "HasChangedAfterDate" answers a change only when rows were
    // deleted after the version asked about (the pages from a version give
    // the rows added or edited after it), as a service may keep its stock.
    void SetIncremental(bool on);
    // The user's whole state as JSON (version, rows, quotas, file logs).
    std::string Dump(int userId);

private:
    struct UserStock {
        StockUser user;
        int version = 1;
        std::vector<nlohmann::json> rows;  // online rows in insertion order; null once deleted
        std::unordered_map<std::string, std::size_t> index;  // upper-case GUID -> live row
        // The amounts each service grants; what is left of them is the
        // amount less the live rows counted against it.
        std::map<int, int> quotas{{1001, 100000}, {1002, 5000}, {1006, 5000}};
        std::size_t advantageRows = 0;  // live rows counted against 1002
        std::size_t inStockRows = 0;    // and against 1006
        std::vector<std::string> storeCodes{"755", "756", "757"};
        std::vector<nlohmann::json> fileLogs;
        int nextRowId = 1;
        int nextFileLogId = 1000;
        int removedAt = 0;  // the version of the last deletion
        // Bumped by every change of the rows: a page index of an older
        // generation is built again.
        std::uint64_t generation = 0;
        // The slots of the live rows changed after `since`, in row order, for
        // the pages of one synchronisation: each page then costs its own rows
        // instead of a pass over the whole stock.
        struct PageIndex {
            bool built = false;
            int since = 0;
            std::uint64_t generation = 0;
            std::vector<std::size_t> changed;  // "slots" is a Qt macro
        } pages;
    };

    StockAnswer HasChangedAfterDate(UserStock& u, const nlohmann::json& p);
    StockAnswer GetStockPage(UserStock& u, const nlohmann::json& p);
    static const std::vector<std::size_t>& ChangedSlots(UserStock& u, int since);
    StockAnswer Block(UserStock& u, const nlohmann::json& p);
    StockAnswer FileLog(UserStock& u, const std::string& text);
    // The live row of that GUID (any letter case), or nullptr.
    nlohmann::json* FindRow(UserStock& u, const std::string& guid);
    // At the end, or into `slot` (a deleted row's place).
    void AddRow(UserStock& u, nlohmann::json row, std::size_t slot = SIZE_MAX);
    void RemoveRow(UserStock& u, nlohmann::json& row);
    void ClearRows(UserStock& u);
    // The live rows counted against a service type, and what is left of it.
    static std::size_t Counted(const UserStock& u, int type);
    static int Remaining(const UserStock& u, int type);
    // Whether a row of these flags fits, with `leaving` about to go.
    static bool Fits(const UserStock& u, const nlohmann::json& row, const nlohmann::json* leaving);

    std::mutex mutex_;
    std::map<int, UserStock> users_;
    std::map<std::string, int> sessions_;
    bool incremental_ = false;
};

}  // namespace platform_sim
