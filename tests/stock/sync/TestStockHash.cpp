/*
 * Tests TKeyIndex, which stores row numbers under a hash and tells rows sharing a hash apart only
 * through the equality callback each call is given. Each case inserts n keys with hashes chosen by
 * the case, which pile many keys onto a few hashes. It then checks that sampled keys are found
 * again and that an absent key is not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stock/sync/uStockHash.h"

using stock::TKeyIndex;

namespace {

// Keys with a hash chosen by the case: several keys share one, as keys
// built to collide would.
struct Keys {
    // Indexed by the row number given to the index, so the callbacks compare against texts[k].
    std::vector<std::string> texts;
    // Kept per row, so a later lookup uses the very hash the case gave at insertion.
    std::vector<std::size_t> hashes;
    std::uint32_t Find(const TKeyIndex& index, const std::string& key, std::size_t hash) const {
        return index.Find(hash, [&](std::uint32_t i) { return texts[i] == key; });
    }
};

}  // namespace

TEST(KeyIndex, KeysSharingAHashAreToldApartAndSurviveGrowth) {
    struct Case {
        const char* name;
        std::size_t (*hash)(int);
        int n;  // past several growths of the table
    };
    auto distinct = [](int i) { return std::size_t(std::hash<int>()(i) * 0xFF51AFD7ED558CCDull); };
    const Case cases[] = {
        {"one hash for all", [](int) { return std::size_t(0x1234567890ABCDEFull); }, 3000},
        {"eight hashes", [](int i) { return std::size_t(std::size_t(i % 8) * 0x9E3779B97F4A7C15ull); }, 3000},
        {"same tag, other halves", [](int i) { return (std::size_t(i % 3) << 32) | std::size_t(i % 3); }, 3000},
        {"distinct", distinct, 3000},
        {"distinct, the table grown into large pages", distinct, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.n;
        Keys keys;
        TKeyIndex index;
        for (int i = 0; i < n; ++i) {
            const std::string key = "K" + std::to_string(i);
            const std::size_t hash = c.hash(i);
            // The next row number is offered; None means the key was new and that number is now
            // stored.
            const std::uint32_t found =
                index.FindOrAdd(hash, std::uint32_t(keys.texts.size()), [&](std::uint32_t k) { return keys.texts[k] == key; });
            ASSERT_EQ(found, TKeyIndex::None) << key;
            keys.texts.push_back(key);
            keys.hashes.push_back(hash);
        }
        // A step of 7 samples the whole range, e.g. 0, 7, …, 2996 for n = 3000.
        for (int i = 0; i < n; i += 7) {
            const std::string key = "K" + std::to_string(i);
            ASSERT_EQ(keys.Find(index, key, keys.hashes[std::size_t(i)]), std::uint32_t(i)) << key;
            // Adding the key again finds the first row of it.
            ASSERT_EQ(index.FindOrAdd(keys.hashes[std::size_t(i)], 99999,
                                      [&](std::uint32_t k) { return keys.texts[k] == key; }),
                      std::uint32_t(i));
        }
        // With the hash of K5, the lookup meets stored entries under that hash, yet the callback
        // matches none of them.
        EXPECT_EQ(keys.Find(index, "absent", c.hash(5)), TKeyIndex::None);
    }
}
