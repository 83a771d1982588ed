#pragma once
// Hashing of texts for the standard containers of the comparison and the upload.
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <string_view>

namespace stock {

// The standard library's hash of a text (the check's duplicate keys): it
// measured several times cheaper than Qt's seeded one here.
inline std::size_t TextHash(QStringView text) noexcept {
    return std::hash<std::u16string_view>()(std::u16string_view(text.utf16(), std::size_t(text.size())));
}

struct QStringHash {
    std::size_t operator()(const QString& s) const noexcept { return qHash(s); }
};

}  // namespace stock
