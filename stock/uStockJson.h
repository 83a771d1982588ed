#pragma once
// Small pieces shared by the synchronisation, the comparison and the upload.
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace stock {

struct QStringHash {
    std::size_t operator()(const QString& s) const noexcept { return qHash(s); }
};

// An integer member given as a JSON number or as a decimal string; none
// when the key is absent or holds anything else.
inline std::optional<std::int64_t> JsonInteger(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_string()) {
        bool ok = false;
        const qlonglong value = QString::fromStdString(it->get_ref<const std::string&>()).trimmed().toLongLong(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

}  // namespace stock
