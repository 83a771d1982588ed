/*
 * Converts stock entities to and from JSON. Writing goes through each entity's WriteJson into an
 * ordered_json object, so keys come out in insertion order; Serialize dumps that compactly,
 * replacing invalid UTF-8. Reading builds a TStockICResultList from plain json and throws
 * EMarshalError for any missing integer, non-string text or wrong-shaped element. JsonInt32 and
 * JsonInt32OrText accept only integers that fit in 32 bits, given as numbers or as decimal text.
 */
#include "stock/remote/uEntity.h"

#include <limits>

namespace stock {

namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// toStdString encodes as UTF-8, which is the string encoding nlohmann::json works with.
std::string Utf8(const QString& s) { return s.toStdString(); }

// Integers are required: a missing key or a value JsonInt32OrText rejects throws, so
// "PQuantity":"12" reads as 12 but "PQuantity":null throws.
std::int32_t ReadInt(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end())
        throw EMarshalError();
    const std::optional<std::int32_t> v = JsonInt32OrText(*it);
    if (!v)
        throw EMarshalError();
    return *v;
}

// Texts are optional: missing or null gives an empty string, while a number or any other
// non-string throws.
QString ReadText(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return QString();
    if (!it->is_string())
        throw EMarshalError();
    return QString::fromStdString(it->get<std::string>());
}

// Reads the same keys WriteRowFields writes, so a key added to one must be added to the other.
void ReadRowFields(const json& o, TStockICRow& r) {
    r.PModel = ReadText(o, "PModel");
    r.PProductor = ReadText(o, "PProductor");
    r.PProductDate = ReadText(o, "PProductDate");
    r.PPackage = ReadText(o, "PPackage");
    r.PQuality = ReadText(o, "PQuality");
    r.PQuantity = ReadInt(o, "PQuantity");
    r.PCostPrice = ReadText(o, "PCostPrice");
    r.PPrice = ReadText(o, "PPrice");
    r.PRemark = ReadText(o, "PRemark");
    r.PMemo = ReadText(o, "PMemo");
    r.IsRecommended = ReadInt(o, "IsRecommended");
    r.IsInStock = ReadInt(o, "IsInStock");
    r.UxUpdateDate = ReadInt(o, "UxUpdateDate");
    r.PDealer = ReadText(o, "PDealer");
    r.GUID = ReadText(o, "GUID");
}

}  // namespace

QString TBaseEntity::Serialize() const {
    ojson out = ojson::object();
    WriteJson(out);
    // -1 gives compact output, false keeps non-ASCII characters as raw UTF-8, and replace
    // substitutes U+FFFD for invalid UTF-8 instead of throwing.
    return QString::fromStdString(out.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The base writes nothing, so a plain TBaseEntity serializes as {}.
void TBaseEntity::WriteJson(nlohmann::ordered_json&) const {}

void TPageEntity::WriteJson(nlohmann::ordered_json& out) const {
    out["PageSize"] = PageSize;
    out["TotalCount"] = TotalCount;
    out["TotalPage"] = TotalPage;
}

void TStockICRow::WriteRowFields(nlohmann::ordered_json& out) const {
    out["PModel"] = Utf8(PModel);
    out["PProductor"] = Utf8(PProductor);
    out["PProductDate"] = Utf8(PProductDate);
    out["PPackage"] = Utf8(PPackage);
    out["PQuality"] = Utf8(PQuality);
    out["PQuantity"] = PQuantity;
    out["PCostPrice"] = Utf8(PCostPrice);
    out["PPrice"] = Utf8(PPrice);
    out["PRemark"] = Utf8(PRemark);
    out["PMemo"] = Utf8(PMemo);
    out["IsRecommended"] = IsRecommended;
    out["IsInStock"] = IsInStock;
    out["UxUpdateDate"] = UxUpdateDate;
    out["PDealer"] = Utf8(PDealer);
    out["GUID"] = Utf8(GUID);
}

// Key order is id, user, the shared row fields, then date and location; ordered_json keeps this
// order in the output.
void TStockICResult::WriteJson(nlohmann::ordered_json& out) const {
    out["StockICInsideID"] = StockICInsideID;
    out["UserID"] = UserID;
    WriteRowFields(out);
    out["UpdateDate"] = Utf8(UpdateDate);
    out["StoreLocationCode"] = Utf8(StoreLocationCode);
    out["StoreLocation"] = Utf8(StoreLocation);
}

void TStockICResultList::WriteJson(nlohmann::ordered_json& out) const {
    // The base class's fields are written before ResultList.
    TConditionResult::WriteJson(out);
    ojson rows = ojson::array();
    for (const TStockICResult& r : ResultList) {
        ojson row = ojson::object();
        r.WriteJson(row);
        rows.push_back(std::move(row));
    }
    out["ResultList"] = std::move(rows);
}

std::unique_ptr<TStockICResultList> TStockICResultList::DeSerialize(const QString& text) {
    // Parse errors do not throw here; the discarded value reaches FromJson, which throws
    // EMarshalError for it.
    return FromJson(json::parse(text.toStdString(), nullptr, false));
}

std::unique_ptr<TStockICResultList> TStockICResultList::FromJson(const nlohmann::json& doc) {
    if (doc.is_discarded() || !doc.is_object())
        throw EMarshalError();
    auto list = std::make_unique<TStockICResultList>();
    list->PageSize = ReadInt(doc, "PageSize");
    list->TotalCount = ReadInt(doc, "TotalCount");
    list->TotalPage = ReadInt(doc, "TotalPage");
    const auto rows = doc.find("ResultList");
    // A missing or null ResultList leaves the list empty; any other non-array throws.
    if (rows != doc.end() && !rows->is_null()) {
        if (!rows->is_array())
            throw EMarshalError();
        list->ResultList.reserve(rows->size());
        for (const json& o : *rows) {
            if (!o.is_object())
                throw EMarshalError();
            TStockICResult r;
            r.StockICInsideID = ReadInt(o, "StockICInsideID");
            r.UserID = ReadInt(o, "UserID");
            ReadRowFields(o, r);
            r.UpdateDate = ReadText(o, "UpdateDate");
            r.StoreLocationCode = ReadText(o, "StoreLocationCode");
            r.StoreLocation = ReadText(o, "StoreLocation");
            list->ResultList.push_back(std::move(r));
        }
    }
    return list;
}

void TStockICUpLoad::WriteJson(nlohmann::ordered_json& out) const {
    // The row fields come before UserID here, unlike TStockICResult, where UserID comes first.
    WriteRowFields(out);
    out["UserID"] = UserID;
    out["StoreLocationCode"] = Utf8(StoreLocationCode);
}

void TStockICUpLoadList::WriteJson(nlohmann::ordered_json& out) const {
    TConditionResult::WriteJson(out);
    ojson rows = ojson::array();
    for (const TStockICUpLoad& r : UserStockICList) {
        ojson row = ojson::object();
        r.WriteJson(row);
        rows.push_back(std::move(row));
    }
    out["UserStockICList"] = std::move(rows);
    ojson guids = ojson::array();
    for (const QString& g : DelInList)
        guids.push_back(Utf8(g));
    // DelInList is always written, as [] when it is empty.
    out["DelInList"] = std::move(guids);
    out["TotalRow"] = TotalRow;
    out["AppendRow"] = AppendRow;
    out["UpdateRow"] = UpdateRow;
    out["FilterRow"] = FilterRow;
    out["FilterNote"] = Utf8(FilterNote);
    out["FileLogID"] = FileLogID;
    out["ParentUser"] = ParentUser;
}

std::optional<std::int32_t> JsonInt32(const nlohmann::json& value) {
    // Floats, booleans, strings and null all give nullopt.
    if (!value.is_number_integer())
        return std::nullopt;
    // Unsigned values need only the upper bound check: 2147483647 fits, 2147483648 gives nullopt.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) ? std::optional(std::int32_t(v))
                                                                             : std::nullopt;
    }
    // Signed values are checked both ways: -2147483648 fits, -2147483649 gives nullopt.
    const auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(v);
}

std::optional<std::int32_t> JsonInt32OrText(const nlohmann::json& value) {
    if (!value.is_string())
        return JsonInt32(value);
    bool ok = false;
    // The text is trimmed and read in base 10; toInt fails on overflow or any non-digit, so "0x10"
    // and "1e3" give nullopt.
    const int v = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok, 10);
    return ok ? std::optional<std::int32_t>(v) : std::nullopt;
}

QString JsonQuote(const QString& text) {
    // Returns the text as a quoted JSON string with escapes, e.g. a"b becomes "a\"b".
    return QString::fromStdString(json(Utf8(text)).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace stock
