/*
 * Keeps each user's online stock, sessions, quotas and file logs in memory and answers the
 * stock-upload calls against them, with every public entry point holding the one mutex. Login
 * creates a session. Call checks that the session and method match, then sends the request to a
 * handler. Rows live in a per-user vector whose slots stay fixed: deletions leave null tombstones,
 * and a GUID index maps to the slots. Every row change bumps a generation counter, so the cached
 * list of changed slots used for paging is rebuilt only when the stock or the asked version
 * differs.
 */
#include "StockStore.h"

#include <algorithm>
#include <random>

namespace platform_sim {

namespace {

using json = nlohmann::json;

// GetStockPage uses this size when PageSize is missing, zero or negative, and caps any larger
// request at kMaxPageSize.
constexpr int kDefaultPageSize = 1000;
constexpr int kMaxPageSize = 100000;

// The calls the service knows: class, parameter class, and whether they
// travel through the binary service.
struct Method {
    const char* name;
    const char* funClass;
    const char* paramClass;
    bool binary;
};
// Call accepts a request only when its method, class and parameter class all match one entry here,
// and its binary flag must match the service it arrived through.
const Method kMethods[] = {
    {"HasChangedAfterDate", "Tarsk.BLL.Stock.StockICInSideBLL", "Tarsk.Model.StockIC.StockICInsideSearchParm", false},
    {"GetStockICInsideResultEx", "Tarsk.BLL.Stock.StockICInSideBLL", "Tarsk.Model.StockIC.StockICInsideSearchParm",
     true},
    {"GetUploadVersion", "Tarsk.BLL.User.UserBLL", "Tarsk.Model.DBModel.UserUploadVersion", false},
    {"BlockAddEditStockIcInside", "Tarsk.BLL.Stock.StockICInSideBLL", "Tarsk.Model.StockIC.StockICInsideSearchParm",
     true},
    {"BlockUpdateDate", "Tarsk.BLL.Stock.StockICInSideBLL", "Tarsk.Model.StockIC.StockICInsideSearchParm", false},
    {"AddICAUIFileLog", "Tarsk.BLL.Stock.AUIFileLogBLL", "Tarsk.Model.DBModel.AUIFileLog", false},
    {"GetCurrUserStoreLocCode", "Tarsk.BLL.Stock.StockICInSideBLL", "Tarsk.Model.DBModel.UserUploadVersion", false},
    {"GetUserEnabledServiceEx", "Tarsk.BLL.ServicePurchase.ServicePurchaseBLL",
     "Tarsk.Model.ServicePurchase.UserServicesListParam", false},
};

// Changes ASCII letters only, so GUIDs that differ only in ASCII case find the same index entry.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Returns the fallback when the key is missing or not an integer; a float or a string holding
// digits also gets the fallback.
int IntOf(const json& p, const char* key, int fallback = 0) {
    const auto it = p.find(key);
    return it != p.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

std::string TextOf(const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only the code and message are set, and the result stays empty; Call returns these before it
// fills in the session and user.
StockAnswer Fail(int code, const std::string& message) {
    StockAnswer a;
    a.code = code;
    a.message = message;
    return a;
}

StockAnswer Ok(std::string result) {
    StockAnswer a;
    a.result = std::move(result);
    return a;
}

// Makes 32 hex digits from a generator seeded once per process. It is only called from Login,
// under the store mutex.
std::string NewToken() {
    static std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i)
        token += digits[random() % 16];
    return token;
}

// The service types that quotas are keyed by: the total, advantage rows and in-stock rows.
constexpr int kTotalQuota = 1001;
constexpr int kAdvantageQuota = 1002;
constexpr int kInStockQuota = 1006;

// The service type a row counts against besides the total, as the client
// counts its deletions: advantage first, then in-stock; 0 for none.
int KindQuotaOf(const json& row) {
    // Only the value 1 counts as set; OnlineRow writes 2 when a flag is absent. A row with both
    // flags counts only against the advantage quota.
    if (row.value("IsRecommended", 0) == 1)
        return kAdvantageQuota;
    return row.value("IsInStock", 0) == 1 ? kInStockQuota : 0;
}

// Builds the stored form of an uploaded row. The text fields are copied as strings, and missing or
// non-string fields become empty. UxUpdateDate is stamped with the version of the block, and
// ChangedSlots compares against it.
json OnlineRow(int id, int userId, int version, const json& from) {
    json row = json::object();
    row["StockICInsideID"] = id;
    row["UserID"] = userId;
    for (const char* key : {"PModel", "PProductor", "PProductDate", "PPackage", "PQuality", "PCostPrice", "PPrice",
                            "PRemark", "PMemo", "PDealer", "GUID", "StoreLocationCode"})
        row[key] = TextOf(from, key);
    row["PQuantity"] = IntOf(from, "PQuantity");
    row["IsRecommended"] = IntOf(from, "IsRecommended", 2);
    row["IsInStock"] = IntOf(from, "IsInStock", 2);
    row["UxUpdateDate"] = version;
    row["UpdateDate"] = "2026-12-16 12:00:00";
    // StoreLocation gets a fixed name whenever a location code is present, and is left empty
    // otherwise.
    row["StoreLocation"] = row["StoreLocationCode"].get<std::string>().empty() ? "" : "仓库";
    return row;
}

}  // namespace

// If two users share an id, emplace keeps the first and ignores the later one.
StockStore::StockStore(std::vector<StockUser> users) {
    for (StockUser& u : users) {
        UserStock s;
        s.user = u;
        users_.emplace(u.id, std::move(s));
    }
}

// Users are scanned in id order, and the first whose name and password both match wins. Each
// successful login adds a new session and leaves the user's earlier sessions valid.
StockAnswer StockStore::Login(const std::string& userName, const std::string& password) {
    std::lock_guard lock(mutex_);
    for (auto& [id, u] : users_) {
        if (u.user.name == userName && u.user.password == password) {
            StockAnswer a = Ok(R"({"Code":"0","Message":"登录成功"})");
            a.sessionId = NewToken();
            a.userId = id;
            sessions_[a.sessionId] = id;
            return a;
        }
    }
    // A failed login carries code 4 together with a result body whose Code is "1", so the caller
    // gets both.
    StockAnswer a = Fail(4, "用户名或密码错误");
    a.result = R"({"Code":"1","Message":"用户名或密码错误"})";
    return a;
}

// Looks the GUID up in upper case and returns a pointer into rows. The pointer stays valid until
// the vector grows, which only an append in AddRow does.
json* StockStore::FindRow(UserStock& u, const std::string& guid) {
    const auto it = u.index.find(Upper(guid));
    return it == u.index.end() ? nullptr : &u.rows[it->second];
}

// Updates the per-kind counters first, then either appends or reuses the given slot. With the
// default SIZE_MAX the row is appended.
void StockStore::AddRow(UserStock& u, json row, std::size_t slot) {
    const int kind = KindQuotaOf(row);
    u.advantageRows += kind == kAdvantageQuota;
    u.inStockRows += kind == kInStockQuota;
    if (slot >= u.rows.size()) {
        slot = u.rows.size();
        u.rows.emplace_back();
    }
    u.index[Upper(row["GUID"].get<std::string>())] = slot;
    u.rows[slot] = std::move(row);
    // Bumping the generation makes ChangedSlots rebuild its cached list on the next page request.
    ++u.generation;
}

// Leaves a null tombstone instead of erasing, so the slots held by the index and by the cached
// page list keep pointing at the same rows.
void StockStore::RemoveRow(UserStock& u, json& row) {
    const int kind = KindQuotaOf(row);
    u.advantageRows -= kind == kAdvantageQuota;
    u.inStockRows -= kind == kInStockQuota;
    u.index.erase(Upper(row["GUID"].get<std::string>()));
    row = nullptr;
    ++u.generation;
}

// Unlike RemoveRow, this also drops the slots, so new rows start again at slot 0. nextRowId is not
// reset, so row ids keep rising.
void StockStore::ClearRows(UserStock& u) {
    u.rows.clear();
    u.index.clear();
    ++u.generation;
    u.advantageRows = 0;
    u.inStockRows = 0;
}

// The total counts live rows through the index, so tombstones are not counted. Types without a
// counter count as 0.
std::size_t StockStore::Counted(const UserStock& u, int type) {
    switch (type) {
    case kTotalQuota: return u.index.size();
    case kAdvantageQuota: return u.advantageRows;
    case kInStockQuota: return u.inStockRows;
    default: return 0;
    }
}

// A type without a quota counts as 0. The subtraction is done in long long and clamped at 0: with
// an amount of 5000 and 4999 counted, 1 is left; with 6000 counted, 0 is left.
int StockStore::Remaining(const UserStock& u, int type) {
    const auto q = u.quotas.find(type);
    const long long amount = q == u.quotas.end() ? 0 : q->second;
    return int(std::max<long long>(0, amount - static_cast<long long>(Counted(u, type))));
}

bool StockStore::Fits(const UserStock& u, const json& row, const json* leaving) {
    // The total and the row's own kind: each must keep a place for it.
    for (const int type : {kTotalQuota, KindQuotaOf(row)}) {
        if (type == 0)
            continue;
        // An edit frees its old row's place in the total, and in a kind when the old row had the
        // same kind. For example, with 0 advantage places left, turning an advantage row into
        // another advantage row still fits (0 + 1 ≥ 1), but turning an in-stock row into an
        // advantage row does not.
        const bool frees = leaving && (type == kTotalQuota || KindQuotaOf(*leaving) == type);
        if (Remaining(u, type) + (frees ? 1 : 0) < 1)
            return false;
    }
    return true;
}

// The session must exist and belong to the same user id the request names; otherwise the call
// fails with code 3 before any method lookup.
StockAnswer StockStore::Call(const std::string& sessionId, int userId, const std::string& funClass,
                             const std::string& method, const std::string& paramClass, const std::string& paramData,
                             bool binary) {
    std::lock_guard lock(mutex_);
    const auto session = sessions_.find(sessionId);
    if (session == sessions_.end() || session->second != userId)
        return Fail(3, "会话无效,请重新登录");
    UserStock& u = users_.at(session->second);
    const Method* m = nullptr;
    for (const Method& k : kMethods)
        if (method == k.name && funClass == k.funClass && paramClass == k.paramClass)
            m = &k;
    if (!m)
        return Fail(1, "未知的调用: " + funClass + "." + method);
    if (m->binary != binary)
        return Fail(1, std::string("调用方式错误: ") + m->name);

    StockAnswer a;
    const std::string name = m->name;
    // The file-log parameter is passed through as raw text, because FileLog parses and checks it
    // itself.
    if (name == "AddICAUIFileLog") {
        a = FileLog(u, paramData);
    } else {
        const json p = json::parse(paramData, nullptr, false);
        if (p.is_discarded() || !p.is_object())
            return Fail(1, "参数格式错误");
        if (name == "HasChangedAfterDate")
            a = HasChangedAfterDate(u, p);
        else if (name == "GetStockICInsideResultEx")
            a = GetStockPage(u, p);
        else if (name == "GetUploadVersion")
            a = Ok(std::to_string(u.version));
        else if (name == "BlockAddEditStockIcInside")
            a = Block(u, p);
        else if (name == "BlockUpdateDate") {
            // This only advances the version; rows are not touched and removedAt is not set.
            ++u.version;
            a = Ok("");
        } else if (name == "GetCurrUserStoreLocCode") {
            // The codes are joined without quotes, so the default codes give [755,756,757].
            std::string list = "[";
            for (const std::string& c : u.storeCodes)
                list += (list.size() > 1 ? "," : "") + c;
            a = Ok(list + "]");
        } else {  // GetUserEnabledServiceEx
            // An unknown or missing service type has no quota, so it reports 0 remaining.
            const int type = IntOf(p, "UserServiceType");
            a = Ok(json{{"UserID", u.user.id}, {"UserServiceType", type}, {"ReaminAmount", Remaining(u, type)}}
                       .dump());
        }
    }
    // Handler failures such as a bad file log also reach this point, so they carry the session and
    // user too; the early returns above do not.
    a.sessionId = sessionId;
    a.userId = u.user.id;
    return a;
}

// A missing version reads as -1. In incremental mode the answer is "0" (no change) only for a
// version from 1 up to the current one that is not older than the last deletion. For example, with
// version 5 and removedAt 3, asking about 4 gives "0" and asking about 2 gives "1".
StockAnswer StockStore::HasChangedAfterDate(UserStock& u, const json& p) {
    const int since = IntOf(p, "UxUpdateTime", -1);
    if (incremental_)
        return Ok(since >= 1 && since <= u.version && since >= u.removedAt ? "0" : "1");
    return Ok(since == u.version ? "0" : "1");
}

void StockStore::SetIncremental(bool on) {
    std::lock_guard lock(mutex_);
    incremental_ = on;
}

// The returned reference points into u.pages, and the list is reused as long as since and the
// generation are unchanged. Any row change invalidates it, and so does a request for another
// version.
const std::vector<std::size_t>& StockStore::ChangedSlots(UserStock& u, int since) {
    since = std::max(since, 0);  // below 1: every live row
    UserStock::PageIndex& index = u.pages;
    if (index.built && index.since == since && index.generation == u.generation)
        return index.changed;
    index.changed.clear();
    for (std::size_t i = 0; i < u.rows.size(); ++i) {
        const json& r = u.rows[i];
        // Rows stamped exactly at `since` are excluded; only rows stamped later are listed.
        if (!r.is_null() && (since < 1 || r["UxUpdateDate"].get<int>() > since))
            index.changed.push_back(i);
    }
    index.changed.shrink_to_fit();
    index.built = true;
    index.since = since;
    index.generation = u.generation;
    return index.changed;
}

// A missing UxUpdateTime reads as 0, which lists every live row.
StockAnswer StockStore::GetStockPage(UserStock& u, const json& p) {
    const int since = IntOf(p, "UxUpdateTime");
    int size = IntOf(p, "PageSize", kDefaultPageSize);
    size = size <= 0 ? kDefaultPageSize : std::min(size, kMaxPageSize);
    const int page = std::max(1, IntOf(p, "PageIndex", 1));
    const std::vector<std::size_t>& changed = ChangedSlots(u, since);
    const long total = long(changed.size());
    json out = json::object();
    out["PageSize"] = size;
    out["TotalCount"] = total;
    // The page count rounds up: 2500 rows with a page size of 1000 give 3 pages, and page 3 covers
    // entries 2000 to 2499. A page past the end returns an empty ResultList.
    out["TotalPage"] = (total + size - 1) / size;
    json rows = json::array();
    for (long i = long(page - 1) * size; i < total && i < long(page) * size; ++i)
        rows.push_back(u.rows[changed[std::size_t(i)]]);
    out["ResultList"] = std::move(rows);
    return Ok(out.dump());
}

// Deletions are applied before additions, and every row written in one block shares version + 1.
// The version only advances when at least one deletion or addition succeeded.
StockAnswer StockStore::Block(UserStock& u, const json& p) {
    json delFail = json::array();
    json addFail = json::array();
    int success = 0;
    const int next = u.version + 1;
    if (const auto del = p.find("DelInList"); del != p.end() && del->is_array()) {
        for (const json& g : *del) {
            json* row = g.is_string() ? FindRow(u, g.get<std::string>()) : nullptr;
            if (!row) {
                delFail.push_back(g);
                continue;
            }
            RemoveRow(u, *row);
            // Recording the deletion's version makes incremental HasChangedAfterDate report a
            // change for any earlier version.
            u.removedAt = next;
            ++success;
        }
    }
    if (const auto add = p.find("UserStockICList"); add != p.end() && add->is_array()) {
        for (const json& r : *add) {
            const std::string guid = r.is_object() ? TextOf(r, "GUID") : std::string();
            // An add without a GUID or a PModel fails. A non-object entry is reported as an empty
            // GUID.
            if (guid.empty() || TextOf(r, "PModel").empty()) {
                addFail.push_back(guid);
                continue;
            }
            json* row = FindRow(u, guid);
            // An edit keeps the existing row id. A new row takes nextRowId, which is only consumed
            // once the row passes the quota check.
            const json online = OnlineRow(row ? (*row)["StockICInsideID"].get<int>() : u.nextRowId, u.user.id, next, r);
            if (!Fits(u, online, row)) {
                addFail.push_back(guid);
                continue;
            }
            // Removing first keeps the kind counters right when the flags change. The slot is
            // computed from the pointer, which is still valid because a reused slot never grows
            // the vector.
            if (row) {
                // An edit keeps the row's place.
                RemoveRow(u, *row);
                AddRow(u, online, std::size_t(row - u.rows.data()));
            } else {
                ++u.nextRowId;
                AddRow(u, online);
            }
            ++success;
        }
    }
    if (success > 0)
        u.version = next;
    // A FileLogID given by the caller is echoed back; when it is missing or 0, an id is taken from
    // the per-user counter, which starts at 1000.
    int fileLogId = IntOf(p, "FileLogID");
    if (fileLogId == 0)
        fileLogId = u.nextFileLogId++;
    json out = {{"SucessCount", success},   {"FailCount", int(delFail.size() + addFail.size())},
                {"WarnMsg", ""},           {"VersionSpan", u.version},
                {"FileLogID", fileLogId},  {"DelFailGuid", delFail},
                {"AddFailGuid", addFail}};
    return Ok(out.dump());
}

// Every well-formed object is appended, including duplicates; the result is always "1".
StockAnswer StockStore::FileLog(UserStock& u, const std::string& text) {
    const json log = json::parse(text, nullptr, false);
    if (log.is_discarded() || !log.is_object())
        return Fail(1, "文件日志格式错误");
    u.fileLogs.push_back(log);
    return Ok("1");
}

// Only the given quota types are overwritten, and the codes are replaced only when the list is
// non-empty. A negative row count leaves the stock alone.
bool StockStore::Seed(int userId, int rows, int version, const std::map<int, int>& quotas,
                      const std::vector<std::string>& codes) {
    std::lock_guard lock(mutex_);
    const auto it = users_.find(userId);
    if (it == users_.end())
        return false;
    UserStock& u = it->second;
    if (version > 0)
        u.version = version;
    for (const auto& [type, amount] : quotas)
        u.quotas[type] = amount;
    if (!codes.empty())
        u.storeCodes = codes;
    if (rows >= 0) {
        ClearRows(u);
        // Setting removedAt to the seeded version makes incremental mode report a change for any
        // earlier version.
        u.removedAt = u.version;
        // The generated rows cycle through their flags: i % 3 == 1 gives advantage, i % 3 == 2
        // gives in stock, and 0 gives neither. So 5 rows give 2 advantage rows (i = 1 and 4) and 1
        // in-stock row (i = 2).
        for (int i = 0; i < rows; ++i) {
            const json from = {{"PModel", "SIM" + std::to_string(i)}, {"PProductor", "TI"},
                               {"PProductDate", "2026"},               {"PPackage", "SOP8"},
                               {"PQuantity", 100 + i},                  {"PPrice", "1.5"},
                               {"GUID", "SIM-GUID-" + std::to_string(i)}, {"StoreLocationCode", ""},
                               {"IsRecommended", i % 3 == 1 ? 1 : 2},   {"IsInStock", i % 3 == 2 ? 1 : 2}};
            AddRow(u, OnlineRow(u.nextRowId++, userId, u.version, from));
        }
    }
    return true;
}

// Non-array input is rejected before anything changes. The version becomes `version` when it is
// positive, and the current version plus one otherwise.
bool StockStore::Load(int userId, const json& rows, int version) {
    std::lock_guard lock(mutex_);
    const auto it = users_.find(userId);
    if (it == users_.end() || !rows.is_array())
        return false;
    UserStock& u = it->second;
    u.version = version > 0 ? version : u.version + 1;
    ClearRows(u);
    u.removedAt = u.version;
    for (const json& r : rows) {
        if (!r.is_object() || TextOf(r, "GUID").empty())
            return false;
        AddRow(u, OnlineRow(u.nextRowId++, userId, u.version, r));
    }
    return true;
}

// Only the sessions are dropped; each user's stock, version and counters stay as they are.
void StockStore::ExpireSessions() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

// An unknown user gives the JSON literal null. Remaining is reported only for the types that have
// a quota, and the tombstones are left out of rows.
std::string StockStore::Dump(int userId) {
    std::lock_guard lock(mutex_);
    const auto it = users_.find(userId);
    if (it == users_.end())
        return "null";
    const UserStock& u = it->second;
    json quotas = json::object();
    json remaining = json::object();
    for (const auto& [type, amount] : u.quotas) {
        quotas[std::to_string(type)] = amount;
        remaining[std::to_string(type)] = Remaining(u, type);
    }
    json rows = json::array();
    for (const json& r : u.rows)
        if (!r.is_null())
            rows.push_back(r);
    return json{{"version", u.version},     {"rows", rows}, {"quotas", quotas},
                {"remaining", remaining}, {"fileLogs", u.fileLogs}}
        .dump();
}

}  // namespace platform_sim
