#pragma once
// The rows of the online store (platform-sim's dump) and of the local cache
// as lists of "GUID MODEL QUANTITY": a multiset, so that a row held twice
// counts twice.
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace stocktest {

inline std::multiset<std::string> OnlineRowKeys(const nlohmann::json& dump) {
    std::multiset<std::string> keys;
    for (const nlohmann::json& r : dump["rows"])
        keys.insert(QString::fromStdString(r["GUID"].get<std::string>()).toUpper().toStdString() + " " +
                    r["PModel"].get<std::string>() + " " + std::to_string(r["PQuantity"].get<int>()));
    return keys;
}

inline std::multiset<std::string> CacheRowKeys(const QString& dbFile) {
    std::multiset<std::string> keys;
    SQLite::Database db(dbFile.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT GUID, Model, Quantity FROM Stock");
    while (q.executeStep())
        keys.insert(q.getColumn(0).getString() + " " + q.getColumn(1).getString() + " " + q.getColumn(2).getString());
    return keys;
}

}  // namespace stocktest
