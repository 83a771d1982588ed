/*
 * Tests SharedMapping, a block of bytes backed by a file in the runtime folder under
 * ObjectFileName("map", name). Other processes hold mappings through HoldingChild. A planted file
 * that no process holds is stale: Open and Exists treat it as absent, and OpenOrCreate replaces it
 * with a fresh zero-filled 0600 block. A file held with a shared flock must be mode 0600 and at
 * least the requested size, or opening throws platform::Error. The file is removed when the last
 * holder releases it, and ScopedRuntimeDir gives each test its own runtime folder.
 */
#include "platform/SharedMapping.h"

#include "platform/Error.h"
#include "platform/RuntimeDir.h"

#include "Helpers.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::SharedMapping;
using testing_support::HoldingChild;
using testsupport::ScopedRuntimeDir;

namespace {

// Block size used by most tests; 2048 and 100 elsewhere differ from it on purpose.
constexpr std::size_t kBlock = 1280;

class SharedMappingTest : public ::testing::Test {
protected:
    ScopedRuntimeDir runtime;
    // Non-ASCII text and "../" show that the file name is derived from the name, not taken from
    // it.
    const QByteArray name = QByteArray("1001_") + QString::fromUtf8("用户").toUtf8() + "_../x";

    QString FilePath() const { return runtime.Path() + QLatin1Char('/') + platform::ObjectFileName("map", name); }

    // Plants a file where the mapping would live, as a stranger or a crash might.
    void Plant(std::size_t size, mode_t mode) const {
        const QByteArray path = QFile::encodeName(FilePath());
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ASSERT_EQ(::fchmod(fd, mode), 0);
        ::close(fd);
    }

    bool FileExists() const { return QFileInfo::exists(FilePath()); }
};

TEST_F(SharedMappingTest, CreatedZeroFilledPrivateAndSharedWithSecondHolder) {
    // Before anything exists, Open gives null rather than throwing.
    EXPECT_EQ(SharedMapping::Open(name, kBlock), nullptr);
    EXPECT_FALSE(SharedMapping::Exists(name));

    bool created = false;
    auto first = SharedMapping::OpenOrCreate(name, kBlock, &created);
    ASSERT_TRUE(first);
    EXPECT_TRUE(created);
    EXPECT_EQ(first->Size(), kBlock);
    EXPECT_EQ(first->Path(), FilePath());
    // A newly created block reads as all zeros.
    EXPECT_TRUE(std::all_of(first->Data(), first->Data() + kBlock, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(SharedMapping::Exists(name));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &st), 0);
    // The file is exactly 0600 and exactly kBlock bytes long.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), kBlock);

    auto second = SharedMapping::OpenOrCreate(name, kBlock, &created);
    ASSERT_TRUE(second);
    EXPECT_FALSE(created);
    // Writes through first appear in second at once, since both map the same file.
    first->Data()[0] = 0x5A;
    first->Data()[kBlock - 1] = 0xA5;
    EXPECT_EQ(second->Data()[0], 0x5A);
    EXPECT_EQ(second->Data()[kBlock - 1], 0xA5);
    auto third = SharedMapping::Open(name, kBlock);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Data()[0], 0x5A);

    // Only the last holder takes the file away.
    first.reset();
    second.reset();
    EXPECT_TRUE(FileExists());
    EXPECT_EQ(third->Data()[kBlock - 1], 0xA5);
    third.reset();
    EXPECT_FALSE(FileExists());
    EXPECT_FALSE(SharedMapping::Exists(name));
}

TEST_F(SharedMappingTest, HolderInAnotherProcessSeesWrites) {
    // The mapping is static so it lives on in the child after the lambda returns. The child writes
    // 42 at offset 100 before reporting success.
    HoldingChild child([this] {
        static std::unique_ptr<SharedMapping> held;
        held = SharedMapping::OpenOrCreate(name, kBlock);
        held->Data()[100] = 42;
        return true;
    });
    ASSERT_TRUE(child.Started());
    bool created = true;
    auto mine = SharedMapping::OpenOrCreate(name, kBlock, &created);
    // The child created the block, so this open finds it and sees its write.
    EXPECT_FALSE(created);
    EXPECT_EQ(mine->Data()[100], 42);
}

// Every planted shape is treated as absent because nobody holds it, however wrong its size or
// mode.
TEST_F(SharedMappingTest, FilesThatNobodyHoldsAreStaleWhateverTheyLookLike) {
    struct Case {
        const char* what;
        std::size_t size;
        mode_t mode;
    };
    const Case cases[] = {
        {"shorter", kBlock - 1, 0600},
        {"empty", 0, 0600},
        {"longer", kBlock + 1, 0600},
        {"group readable", kBlock, 0640},
        {"others writable", kBlock, 0602},
        {"read-only", kBlock, 0400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plant(c.size, c.mode);
        EXPECT_FALSE(SharedMapping::Exists(name));
        EXPECT_EQ(SharedMapping::Open(name, kBlock), nullptr);
        // Open also removed the stale file.
        EXPECT_FALSE(FileExists());

        // Replanted so OpenOrCreate meets the stale file too; it must replace it with a correct
        // block.
        Plant(c.size, c.mode);
        bool created = false;
        auto fresh = SharedMapping::OpenOrCreate(name, kBlock, &created);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(created);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), kBlock);
        fresh.reset();
        EXPECT_FALSE(FileExists());
    }
}

// The holder child opens the planted file, takes a shared flock and writes 0x11 at offset 0 and
// 0x22 at kBlock-1.
TEST_F(SharedMappingTest, HeldFilesMustBePrivateAndAtLeastTheBlockLong) {
    struct Case {
        const char* what;
        std::size_t size;
        mode_t mode;
        bool used;
    };
    const Case cases[] = {
        {"shorter", kBlock - 1, 0600, false},
        {"group readable", kBlock, 0640, false},
        {"others writable", kBlock, 0602, false},
        {"longer, as another writer may make it", 2048, 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plant(c.size, c.mode);
        {
            // Another process holds the file and has written its first and last block byte.
            const QByteArray path = QFile::encodeName(FilePath());
            HoldingChild holder([&path, &c] {
                static int fd = -1;
                fd = ::open(path.constData(), O_RDWR);
                const unsigned char first = 0x11, last = 0x22;
                return fd >= 0 && ::flock(fd, LOCK_SH) == 0 && ::pwrite(fd, &first, 1, 0) == 1 &&
                       (c.size < kBlock || ::pwrite(fd, &last, 1, kBlock - 1) == 1);
            });
            ASSERT_TRUE(holder.Started());
            // A longer held file is accepted, and Size reports the requested block, not the file
            // length.
            if (c.used) {
                auto mapping = SharedMapping::Open(name, kBlock);
                ASSERT_TRUE(mapping);
                EXPECT_EQ(mapping->Size(), kBlock);
                EXPECT_EQ(mapping->Data()[0], 0x11);
                EXPECT_EQ(mapping->Data()[kBlock - 1], 0x22);
                bool created = true;
                EXPECT_TRUE(SharedMapping::OpenOrCreate(name, kBlock, &created));
                EXPECT_FALSE(created);
                EXPECT_TRUE(SharedMapping::Exists(name));
            } else {
                // A held file of the wrong shape throws instead of being replaced.
                EXPECT_THROW(SharedMapping::Open(name, kBlock), platform::Error);
                EXPECT_THROW(SharedMapping::OpenOrCreate(name, kBlock), platform::Error);
            }
            // Neither outcome removes a file that another process holds.
            EXPECT_TRUE(FileExists());  // never taken from its holder
        }
        // Plant uses O_EXCL, so the file is removed before the next case.
        QFile::remove(FilePath());
    }
}

TEST_F(SharedMappingTest, SymlinkAndFolderAreRefused) {
    const QString target = runtime.Path() + QStringLiteral("/elsewhere");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(kBlock);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    ASSERT_TRUE(QFile::link(target, FilePath()));
    // A link to a private, correctly sized file is still refused.
    EXPECT_THROW(SharedMapping::OpenOrCreate(name, kBlock), platform::Error);
    ASSERT_TRUE(QFile::remove(FilePath()));

    ASSERT_TRUE(QDir().mkdir(FilePath()));
    // A folder at the mapping's path is refused.
    EXPECT_THROW(SharedMapping::OpenOrCreate(name, kBlock), platform::Error);
}

// While a 100-byte mapping is held, asking for kBlock throws, and so does asking for 0.
TEST_F(SharedMappingTest, LiveMappingOfAnotherSizeIsRefused) {
    auto small = SharedMapping::OpenOrCreate(name, 100);
    EXPECT_THROW(SharedMapping::Open(name, kBlock), platform::Error);
    EXPECT_THROW(SharedMapping::OpenOrCreate(name, kBlock), platform::Error);
    EXPECT_THROW(SharedMapping::OpenOrCreate(name, 0), platform::Error);
}

TEST_F(SharedMappingTest, BlockWhoseHoldersAreGoneCountsAsMissing) {
    {
        HoldingChild child([this] {
            static std::unique_ptr<SharedMapping> held;
            held = SharedMapping::OpenOrCreate(name, kBlock);
            std::fill(held->Data(), held->Data() + kBlock, std::uint8_t{0x77});
            return true;
        });
        ASSERT_TRUE(child.Started());
        EXPECT_TRUE(SharedMapping::Exists(name));
        // A killed child gets no chance to release its mapping or remove the file.
        child.Kill();
    }
    EXPECT_TRUE(FileExists());  // a killed holder cannot clean up
    // The file remains, but with no holder it counts as missing.
    EXPECT_FALSE(SharedMapping::Exists(name));
    EXPECT_EQ(SharedMapping::Open(name, kBlock), nullptr);

    // Left behind again, then picked up by OpenOrCreate as a new zero block.
    Plant(kBlock, 0600);
    {
        QFile f(FilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(kBlock, '\x77'));
    }
    bool created = false;
    auto fresh = SharedMapping::OpenOrCreate(name, kBlock, &created);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(created);
    // created is true and every byte is zero, so nothing of the old content was reused.
    EXPECT_TRUE(std::all_of(fresh->Data(), fresh->Data() + kBlock, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(SharedMappingTest, ProcessesRacingToCreateShareOneBlock) {
    constexpr int kRacers = 8;
    // All racers block on this pipe and start together when it is closed.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<HoldingChild>> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.push_back(std::make_unique<HoldingChild>([this, i, go] {
            ::close(go[1]);
            char byte;
            (void)!::read(go[0], &byte, 1);
            static std::unique_ptr<SharedMapping> held;
            held = SharedMapping::OpenOrCreate(name, kBlock);
            // Each racer marks its own byte, so one block carrying all 8 marks shows that no racer
            // replaced another's block.
            held->Data()[i] = 1;
            return true;
        }));
    }
    ::close(go[1]);
    ::close(go[0]);
    for (const auto& r : racers)
        ASSERT_TRUE(r->Started());
    auto mine = SharedMapping::Open(name, kBlock);
    ASSERT_TRUE(mine);
    for (int i = 0; i < kRacers; ++i)
        EXPECT_EQ(mine->Data()[i], 1) << i;
}

}  // namespace
