#pragma once
// Registry values that install actions write: a JSON file under the user's
// configuration folder ($KOX_REGISTRY_FILE, else <config>/kox/registry.json).
// Key paths and value names match without regard to ASCII case, as on
// Windows; the spelling first written is kept.
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace platform {

using RegistryData = std::variant<QString, std::uint32_t>;

class RegistryStore {
public:
    explicit RegistryStore(QString file = DefaultFile());
    static QString DefaultFile();
    QString File() const { return FFile; }

    // Creates the key when missing; false (with *error) when the file cannot
    // be read or written. Roots are names such as "HKEY_LOCAL_MACHINE".
    bool Write(const QString& root, const QString& path, const QString& name, const RegistryData& value,
               QString* error = nullptr);
    std::optional<RegistryData> Read(const QString& root, const QString& path, const QString& name) const;

private:
    QString FFile;
};

}  // namespace platform
