#pragma once
// Named shared memory: a file of fixed size in the runtime folder, mode 0600,
// mapped MAP_SHARED. Every holder keeps a shared lock on it; a file whose
// holders are all gone counts as missing whatever its size or mode (it is
// removed), and the last holder to close removes it.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class SharedMapping {
public:
    // Attaches to an existing, held mapping; nullptr when none exists. A
    // longer file is mapped for its first size bytes. Throws platform::Error
    // for a held file that is shorter, of another owner or open to others.
    static std::unique_ptr<SharedMapping> Open(const QByteArray& name, std::size_t size);
    // Attaches, or creates a zero-filled one; *created tells which.
    static std::unique_ptr<SharedMapping> OpenOrCreate(const QByteArray& name, std::size_t size,
                                                       bool* created = nullptr);
    // True when a held mapping of that name exists.
    static bool Exists(const QByteArray& name);
    ~SharedMapping();

    std::uint8_t* Data() const;
    std::size_t Size() const;
    QString Path() const;

private:
    SharedMapping();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
