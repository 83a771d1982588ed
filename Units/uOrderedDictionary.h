#pragma once
// A dictionary with exact-text keys that keeps its keys in the order they
// were added; a removal closes the gap. The title bar, the groups and the
// numbers sent back to the main client follow this order, so a hashed map
// would be wrong here. Lookups are linear: the lists hold tens of entries.
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <utility>
#include <vector>

namespace units {

// Raised when a key is added twice.
class EDuplicateKey : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename V>
class TOrderedDictionary {
public:
    using TPair = std::pair<QString, V>;

    // Throws EDuplicateKey when the key is present already.
    void Add(const QString& key, V value) {
        if (IndexOf(key) >= 0)
            throw EDuplicateKey("Duplicates not allowed: " + key.toStdString());
        FItems.emplace_back(key, std::move(value));
    }
    bool ContainsKey(const QString& key) const { return IndexOf(key) >= 0; }
    // The value of the key, or nullptr.
    const V* ValueOf(const QString& key) const {
        const int i = IndexOf(key);
        return i < 0 ? nullptr : &FItems[std::size_t(i)].second;
    }
    V* ValueOf(const QString& key) {
        const int i = IndexOf(key);
        return i < 0 ? nullptr : &FItems[std::size_t(i)].second;
    }
    void Remove(const QString& key) {
        const int i = IndexOf(key);
        if (i >= 0)
            FItems.erase(FItems.begin() + i);
    }
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    QStringList Keys() const {
        QStringList keys;
        for (const auto& p : FItems)
            keys << p.first;
        return keys;
    }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    int IndexOf(const QString& key) const {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].first == key)
                return int(i);
        return -1;
    }

    std::vector<TPair> FItems;
};

}  // namespace units
