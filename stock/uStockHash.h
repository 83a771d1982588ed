#pragma once
// Hashing of texts for the standard containers of the comparison and the upload.
#include <QHash>
#include <QString>

#include <cstddef>

namespace stock {

struct QStringHash {
    std::size_t operator()(const QString& s) const noexcept { return qHash(s); }
};

}  // namespace stock
