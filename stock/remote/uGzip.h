#pragma once
// The compression of the binary mode: one gzip member (RFC 1952) of the
// text's UTF-8 bytes, no BOM.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <stdexcept>

namespace stock {

class EGzipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray GzipText(const QString& text);
// Decompresses every member and decodes the bytes as UTF-8 (a leading BOM
// is dropped). Throws EGzipError for corrupt or truncated data, or when the
// text would exceed maxBytes: a small reply must not grow without bound.
QString GunzipText(const QByteArray& bytes, std::size_t maxBytes);

}  // namespace stock
