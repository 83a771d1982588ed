/*
 * Tests TVemoMemory, which attaches to a named shared block laid out as TShareUser. It writes its
 * window handle and a time stamp into the slot chosen by its kind, and exchanges the block's
 * registered window message with other attached components. Each test points KOX_RUNTIME_DIR at a
 * private folder, where ForeignBlock shows the blocks live as files. HoldPatternBlock plays the
 * main client that created and filled the block. Raw offsets read with ReadI32, ReadI64 and
 * ReadText fix the binary layout. ProcessUntil pumps Qt events until posted messages arrive.
 */
#include "Units/VemoMemory.h"

#include "platform/Error.h"
#include "platform/RuntimeDir.h"
#include "platform/SharedMapping.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

using namespace units;

namespace {

// Upper bound for ProcessUntil: a message not in after five seconds fails the test.
constexpr int WaitMs = 5000;

// memcpy reads at any alignment, in host byte order.
std::int32_t ReadI32(const std::uint8_t* block, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, block + at, sizeof v);
    return v;
}

std::int64_t ReadI64(const std::uint8_t* block, std::size_t at) {
    std::int64_t v;
    std::memcpy(&v, block + at, sizeof v);
    return v;
}

// Reads up to ShareTextUnits UTF-16 units stored low byte first, starting at a byte offset. It
// stops at the first zero, so a full field without a terminator yields all of its units.
QString ReadText(const std::uint8_t* block, std::size_t at) {
    QString s;
    for (int i = 0; i < ShareTextUnits; ++i) {
        const char16_t unit = char16_t(block[at + 2 * i] | block[at + 2 * i + 1] << 8);
        if (unit == 0)
            break;
        s += QChar(unit);
    }
    return s;
}

// Processes events until done() holds or the deadline passes.
bool ProcessUntil(const std::function<bool()>& done) {
    // Each pass handles pending events for at most 20 ms before done() and the deadline are
    // checked again. The final done() call lets a success just at the deadline still count.
    QDeadlineTimer deadline(WaitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Each test gets its own private runtime folder.
class VemoMemory : public ::testing::Test {
protected:
    // One QCoreApplication serves the whole suite and is created only if none exists. It and its
    // argc and argv are statics, since they must stay valid as long as the application lives.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "units_TestVemoMemory";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    // The runtime folder is limited to its owner before KOX_RUNTIME_DIR points at it. The old
    // value is kept for TearDown.
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        previous = qgetenv("KOX_RUNTIME_DIR");
        qputenv("KOX_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override { qputenv("KOX_RUNTIME_DIR", previous); }

    // A block held by "the main client", every byte set to a pattern.
    std::unique_ptr<platform::SharedMapping> HoldPatternBlock() {
        // The block must be new. If an earlier test left it alive, created would be false and the
        // pattern checks would compare against stale data.
        bool created = false;
        auto block = platform::SharedMapping::OpenOrCreate(BlockName, ShareBlockSize, &created);
        EXPECT_TRUE(created);
        // 0xA0 + i % 13 repeats every 13 bytes and is never zero, so a cleared byte always shows;
        // e.g. byte 1232 holds 0xA0 + 10 = 0xAA.
        for (std::size_t i = 0; i < ShareBlockSize; ++i)
            block->Data()[i] = std::uint8_t(0xA0 + i % 13);
        return block;
    }

    // The block's name also registers the block's window message, as the kind test checks.
    const QByteArray BlockName = QByteArray("10001_") + QString::fromUtf8("张三").toUtf8() + "_1";
    QTemporaryDir runtime;
    QByteArray previous;
};

// Fills every field with distinct values and checks their byte offsets in a plain copy. Userid is
// at 0, and twelve 50-unit text fields follow from 4 in steps of 100 bytes. KezIcPort is at 1204.
// Four 16-byte program slots start at 1208, each with handle, reserved word and 64-bit time at +0,
// +4 and +8. ServerTime is at 1272.
TEST_F(VemoMemory, FieldsSitAtTheSharedOffsets) {
    TShareUser user{};
    user.Userid = 0x01020304;
    // Pointers to the text arrays in layout order, so index i is expected at byte 4 + 100 * i;
    // e.g. VemoWeb, index 6, sits at 604.
    char16_t(*const texts[])[ShareTextUnits] = {
        &user.UserName, &user.UserPass,  &user.NickName,  &user.UserGUID,      &user.IeRnd,        &user.VemoHost,
        &user.VemoWeb,  &user.VemoKox,   &user.KezIcHost, &user.KezWebService, &user.VemoGameHost, &user.VemoMiniWebHost,
    };
    for (std::size_t i = 0; i < std::size(texts); ++i)
        SetShareText(*texts[i], QString::fromUtf8("字段%1").arg(i));
    user.KezIcPort = 8089;
    // Slots in layout order at 1208, 1224, 1240 and 1256. The kind test maps vemo, VemoBid,
    // VemoKOX and kezic onto them in that order.
    TExeHandle* const exeSlots[] = {&user.Vemo, &user.KezBid, &user.KezKox, &user.KezIc};
    for (std::size_t i = 0; i < std::size(exeSlots); ++i) {
        exeSlots[i]->Handle = std::int32_t(100 + i);
        exeSlots[i]->Reserved = -1;
        exeSlots[i]->UpdateTime = 0x0102030405060708LL + std::int64_t(i);
    }
    user.ServerTime = -2;

    std::uint8_t raw[ShareBlockSize];
    std::memcpy(raw, &user, sizeof raw);
    EXPECT_EQ(ReadI32(raw, 0), 0x01020304);
    EXPECT_EQ(raw[0], 0x04);  // little-endian
    for (std::size_t i = 0; i < std::size(texts); ++i)
        EXPECT_EQ(ReadText(raw, 4 + 100 * i), QString::fromUtf8("字段%1").arg(i)) << "text field " << i;
    EXPECT_EQ(ReadI32(raw, 1204), 8089);
    for (std::size_t i = 0; i < std::size(exeSlots); ++i) {
        const std::size_t at = 1208 + 16 * i;
        EXPECT_EQ(ReadI32(raw, at), std::int32_t(100 + i)) << "slot " << i;
        EXPECT_EQ(ReadI32(raw, at + 4), -1) << "slot " << i;
        EXPECT_EQ(ReadI64(raw, at + 8), 0x0102030405060708LL + std::int64_t(i)) << "slot " << i;
    }
    EXPECT_EQ(ReadI64(raw, 1272), -2);
}

// ShareText of a completely filled field returns exactly 50 units. SetShareText cuts 70 units to
// 50 without touching VemoKox, the next field. A shorter text zero-fills the rest of the field,
// down to its last unit.
TEST_F(VemoMemory, TextFieldsHoldAtMostFiftyUnits) {
    TShareUser user{};
    std::fill(std::begin(user.VemoWeb), std::end(user.VemoWeb), u'w');
    user.UserName[0] = u'x';  // the next field must not run on into this one
    EXPECT_EQ(ShareText(user.VemoWeb), QString(ShareTextUnits, QLatin1Char('w')));

    SetShareText(user.VemoWeb, QString(70, QLatin1Char('y')));
    EXPECT_EQ(ShareText(user.VemoWeb), QString(ShareTextUnits, QLatin1Char('y')));
    EXPECT_EQ(user.VemoKox[0], u'\0');

    SetShareText(user.VemoWeb, QStringLiteral("ab"));  // shorter text over a longer one
    EXPECT_EQ(ShareText(user.VemoWeb), QStringLiteral("ab"));
    EXPECT_EQ(user.VemoWeb[2], u'\0');
    EXPECT_EQ(user.VemoWeb[ShareTextUnits - 1], u'\0');
}

// Init against a held pattern block may change only its kind's slot handle (4 bytes) and time (8
// bytes). The reserved word and every other byte stay. Kinds match regardless of case, and an
// unknown or empty kind owns no slot.
TEST_F(VemoMemory, KindPublishesOnlyItsOwnSlot) {
    struct Case {
        const char* kind;
        int size;
        std::optional<std::size_t> slot;
    };
    const Case cases[] = {
        {"VemoKOX", 1280, 1240}, {"vemo", 1280, 1208},     {"VemoBid", 1280, 1224},
        {"kezic", 1280, 1256},   {"VemoBrowser", 1280, {}}, {"VemoKOX", 0, 1240},
        {"VemoKOX", 2048, 1240}, {"", 1280, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " size " + std::to_string(c.size));
        auto holder = HoldPatternBlock();
        std::vector<std::uint8_t> before(holder->Data(), holder->Data() + ShareBlockSize);

        TVemoMemory memory;
        // Before Init the size reads 2048. After Init it is 1280 whatever size was requested, 0
        // and 2048 included.
        EXPECT_EQ(memory.MemorySize(), 2048);
        const std::int64_t t0 = GetUnixTime();
        memory.Init(BlockName, c.size, c.kind);
        const std::int64_t t1 = GetUnixTime();

        EXPECT_EQ(memory.MemorySize(), 1280);
        // The message id is the one registered under the block's name, so every component of one
        // block gets the same id.
        EXPECT_EQ(memory.MsgHandle(), platform::RegisterWindowMessage(BlockName));
        EXPECT_EQ(memory.ExeName(), QString::fromLatin1(c.kind));
        ASSERT_NE(memory.DataPointer(), nullptr);
        const std::uint8_t* live = holder->Data();
        // A spot check that DataPointer shows the held contents.
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(memory.DataPointer())[100], live[100]);
        for (std::size_t i = 0; i < ShareBlockSize; ++i) {
            const bool inHandle = c.slot && i >= *c.slot && i < *c.slot + 4;
            const bool inTime = c.slot && i >= *c.slot + 8 && i < *c.slot + 16;
            if (!inHandle && !inTime) {
                ASSERT_EQ(live[i], before[i]) << "byte " << i << " changed";
            }
        }
        if (c.slot) {
            // The stamp must lie between GetUnixTime readings taken just before and after Init.
            EXPECT_EQ(ReadI32(live, *c.slot), memory.WndHandle());
            const std::int64_t stamp = ReadI64(live, *c.slot + 8);
            EXPECT_GE(stamp, t0);
            EXPECT_LE(stamp, t1);
        }
    }
}

// While a holder exists, Init maps the same bytes, and a write through the component reaches the
// holder at VemoWeb's offset 4 + 100 * 6 = 604. With both gone, the block is gone. A new Init then
// creates it zero-filled, and it exists exactly as long as that component.
TEST_F(VemoMemory, OpensTheHeldBlockElseCreatesAnEmptyOne) {
    {
        auto holder = HoldPatternBlock();
        TVemoMemory memory;
        memory.Init(BlockName, 1280, "VemoBrowser");
        ASSERT_NE(memory.DataPointer(), nullptr);
        EXPECT_EQ(std::memcmp(memory.DataPointer(), holder->Data(), ShareBlockSize), 0);
        // One block: a write through the component is seen by the holder.
        SetShareText(memory.DataPointer()->VemoWeb, QStringLiteral("web.example"));
        EXPECT_EQ(ReadText(holder->Data(), 604), QStringLiteral("web.example"));
    }
    ASSERT_FALSE(platform::SharedMapping::Exists(BlockName));

    auto memory = std::make_unique<TVemoMemory>();
    memory->Init(BlockName, 1280, "VemoBrowser");
    ASSERT_NE(memory->DataPointer(), nullptr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory->DataPointer());
    EXPECT_TRUE(std::all_of(bytes, bytes + ShareBlockSize, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(platform::SharedMapping::Exists(BlockName));

    // The view stays attached until the component goes.
    memory.reset();
    EXPECT_FALSE(platform::SharedMapping::Exists(BlockName));
}

namespace {

// A file under the block's name, written and held as another main client
// might hold it (its own open file with a shared lock).
class ForeignBlock {
public:
    // O_EXCL makes creation fail if a file of that name is already there. Ok holds only when the
    // open, a write of the full length and a shared flock all succeed.
    ForeignBlock(const QByteArray& name, const QByteArray& bytes) {
        const QByteArray path =
            QFile::encodeName(platform::RuntimeDir() + QLatin1Char('/') + platform::ObjectFileName("map", name));
        FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        FOk = FFd >= 0 && ::write(FFd, bytes.constData(), std::size_t(bytes.size())) == bytes.size() &&
              ::flock(FFd, LOCK_SH) == 0;
    }
    // Closing the descriptor drops the lock; the file stays until QTemporaryDir removes the
    // folder.
    ~ForeignBlock() {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Ok() const { return FOk; }

private:
    int FFd = -1;
    bool FOk = false;
};

}  // namespace

// A 100-byte file is shorter than the 1280-byte layout. A kind with a slot throws platform::Error
// with a non-empty message and keeps no view. A kind without a slot goes without a view, throws
// nothing and still reports 1280.
TEST_F(VemoMemory, UnusableBlockFailsOnlyKindsWithASlot) {
    // A short file under the block's name must never be mapped.
    ForeignBlock shortBlock(BlockName, QByteArray(100, 'x'));
    ASSERT_TRUE(shortBlock.Ok());

    TVemoMemory kox;
    try {
        kox.Init(BlockName, 1280, "VemoKOX");
        ADD_FAILURE() << "Init did not fail";
    } catch (const platform::Error& e) {
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_EQ(kox.DataPointer(), nullptr);

    TVemoMemory browser;
    EXPECT_NO_THROW(browser.Init(BlockName, 1280, "VemoBrowser"));
    EXPECT_EQ(browser.DataPointer(), nullptr);
    EXPECT_EQ(browser.MemorySize(), 1280);
}

TEST_F(VemoMemory, ALongerBlockIsReadForItsFirstBytes) {
    QByteArray bytes(2048, '\0');
    const QString web = QStringLiteral("web.example");
    // The text goes in as UTF-16 in host order, two bytes per unit, which ReadText reads back on a
    // little-endian host.
    bytes.replace(604, web.size() * 2, QByteArray(reinterpret_cast<const char*>(web.utf16()), web.size() * 2));
    bytes.replace(1280, 4, QByteArrayLiteral("tail"));
    ForeignBlock longBlock(BlockName, bytes);
    ASSERT_TRUE(longBlock.Ok());
    for (const char* kind : {"VemoKOX", "VemoBrowser"}) {
        SCOPED_TRACE(kind);
        TVemoMemory memory;
        memory.Init(BlockName, 1280, kind);
        ASSERT_NE(memory.DataPointer(), nullptr);
        EXPECT_EQ(ReadText(reinterpret_cast<const std::uint8_t*>(memory.DataPointer()), 604), web);
    }
}

// Two components of one block share the block's message. Each must get, through its own
// OnVemoMessage with itself as sender, only the block's messages whose wParam is its own window. A
// broadcast count of 2 shows that both windows receive every broadcast and filter by wParam.
TEST_F(VemoMemory, BlockMessageReachesOnlyTheAddressedComponent) {
    struct Seen {
        std::uint32_t msg;
        std::int64_t wParam;
        std::int64_t lParam;
    };
    TVemoMemory a, b;
    std::vector<Seen> seenA, seenB;
    a.OnVemoMessage = [&](TVemoMemory* sender, platform::Message& m) {
        EXPECT_EQ(sender, &a);
        seenA.push_back({m.msg, m.wParam, m.lParam});
    };
    b.OnVemoMessage = [&](TVemoMemory* sender, platform::Message& m) {
        EXPECT_EQ(sender, &b);
        seenB.push_back({m.msg, m.wParam, m.lParam});
    };
    a.Init(BlockName, 1280, "VemoKOX");
    b.Init(BlockName, 1280, "VemoBrowser");
    const std::uint32_t msg = a.MsgHandle();
    ASSERT_NE(msg, 0u);
    ASSERT_EQ(b.MsgHandle(), msg);

    // Not the block's message, although addressed to a.
    ASSERT_TRUE(platform::PostMessage(a.WndHandle(), platform::WM_USER + 1, a.WndHandle(), SHARE_CLOSE));
    ASSERT_EQ(platform::BroadcastMessage(msg, b.WndHandle(), 7), 2);
    ASSERT_EQ(platform::BroadcastMessage(msg, a.WndHandle(), SHARE_CLOSE), 2);

    ASSERT_TRUE(ProcessUntil([&] { return !seenA.empty() && !seenB.empty(); }));
    // A last message to each, so that anything wrongly passed on is in by now.
    ASSERT_EQ(platform::BroadcastMessage(msg, 0, 0), 2);
    ASSERT_TRUE(platform::PostMessage(a.WndHandle(), msg, a.WndHandle(), 1));
    ASSERT_TRUE(platform::PostMessage(b.WndHandle(), msg, b.WndHandle(), 1));
    ASSERT_TRUE(ProcessUntil([&] { return seenA.size() >= 2 && seenB.size() >= 2; }));

    ASSERT_EQ(seenA.size(), 2u);
    EXPECT_EQ(seenA[0].msg, msg);
    EXPECT_EQ(seenA[0].wParam, a.WndHandle());
    EXPECT_EQ(seenA[0].lParam, SHARE_CLOSE);
    ASSERT_EQ(seenB.size(), 2u);
    EXPECT_EQ(seenB[0].wParam, b.WndHandle());
    EXPECT_EQ(seenB[0].lParam, 7);
}

// UnixTimeFromLocalMSecs subtracts eight hours from local milliseconds and rounds to whole
// seconds, halves to even: +500 ms gives 0, +1500 gives 2, -600 gives -1, and local 0 gives
// -28800.
TEST_F(VemoMemory, UnixTimeRoundsTheLocalClockLessEightHours) {
    struct Case {
        std::int64_t localMSecs;
        std::int64_t stamp;
    };
    constexpr std::int64_t EightHours = 8 * 3600 * 1000;
    const Case cases[] = {
        {EightHours, 0},
        {EightHours + 400, 0},
        {EightHours + 600, 1},
        {EightHours - 400, 0},
        {EightHours - 600, -1},
        {EightHours + 500, 0},  // halves to even
        {EightHours + 1500, 2},
        {0, -28800},
        {EightHours + 86400 * 1000LL, 86400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnixTimeFromLocalMSecs(c.localMSecs), c.stamp) << c.localMSecs << " ms";

    // Where the local zone is UTC+8 the stamp is plain Unix time.
    const QByteArray tz = qgetenv("TZ");
    // The POSIX zone CST-8 is eight hours east of UTC. tzset makes the C library reread TZ, and it
    // runs again after restoring so later tests see the original zone. The extra second allows for
    // rounding up.
    qputenv("TZ", "CST-8");
    tzset();
    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    const std::int64_t stamp = GetUnixTime();
    const std::int64_t after = QDateTime::currentSecsSinceEpoch();
    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    tzset();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after + 1);
}

}  // namespace

// IsExists is true only for the exact name of a block a holder keeps open. It creates no block and
// leaves DataPointer null.
TEST_F(VemoMemory, IsExistsProbesOnlyLiveBlocksAndCreatesNothing) {
    TVemoMemory probe;
    EXPECT_FALSE(probe.IsExists(BlockName));
    EXPECT_FALSE(platform::SharedMapping::Exists(BlockName)) << "the probe must not create the block";
    {
        auto holder = HoldPatternBlock();
        EXPECT_TRUE(probe.IsExists(BlockName));
        EXPECT_FALSE(probe.IsExists(BlockName + "x"));
        EXPECT_EQ(probe.DataPointer(), nullptr) << "the probe maps nothing";
    }
    // The holder is gone: the block counts as missing.
    EXPECT_FALSE(probe.IsExists(BlockName));
}

// FreeMem may run twice and leaves DataPointer null both times. A later UpdateTime must not throw,
// and byte 1232 keeps its pattern value 0xAA.
TEST_F(VemoMemory, FreeMemReleasesTheViewOnce) {
    auto holder = HoldPatternBlock();
    TVemoMemory memory;
    memory.Init(BlockName, 1280, "VemoBrowser");
    ASSERT_NE(memory.DataPointer(), nullptr);
    memory.FreeMem();
    EXPECT_EQ(memory.DataPointer(), nullptr);
    memory.FreeMem();
    EXPECT_EQ(memory.DataPointer(), nullptr);
    // Without a view the refresh has nothing to write and must not fail.
    memory.UpdateTime();
    EXPECT_EQ(holder->Data()[1232], std::uint8_t(0xA0 + 1232 % 13));
}

// With UnixClock fixed at Now, UpdateTime writes Now into its kind's time: VemoBid at 1232, kezic
// at 1264 and vemo at 1216, while VemoKOX and VemoBrowser write nothing. The bid and kezic kinds
// read the main client's stamp at 1216 and call OnTerminate once it is 5 or more seconds old. An
// age of 4, or a stamp 30 s ahead, keeps running; ages of 5 and 600 end.
TEST_F(VemoMemory, UpdateTimeWritesItsKindsStampAndWatchesTheMainClient) {
    constexpr std::int64_t Now = 1'700'000'000;
    struct Case {
        const char* kind;
        std::int64_t mainClientAge;       // seconds behind now; negative: in the future
        std::optional<std::size_t> stamp; // offset of the stamp written
        bool terminates;
    };
    const Case cases[] = {
        {"VEMOBID", 4, 1232, false}, {"VemoBid", 5, 1232, true},  {"vemobid", 600, 1232, true},
        {"VEMOBID", -30, 1232, false}, {"KEZIC", 4, 1264, false}, {"kezic", 5, 1264, true},
        {"Vemo", 100, 1216, false},  {"VemoKOX", 100, {}, false}, {"VemoBrowser", 100, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " age " + std::to_string(c.mainClientAge));
        auto holder = HoldPatternBlock();
        TVemoMemory memory;
        memory.Init(BlockName, 1280, c.kind);
        const std::int64_t mainStamp = Now - c.mainClientAge;
        // Set after Init and before the snapshot, so that only UpdateTime's writes count as
        // changes.
        std::memcpy(holder->Data() + 1216, &mainStamp, sizeof mainStamp);
        std::vector<std::uint8_t> before(holder->Data(), holder->Data() + ShareBlockSize);

        int terminations = 0;
        bool stampWrittenFirst = false;
        memory.OnTerminate = [&] {
            ++terminations;
            // Records whether the kind's own stamp already held Now when the end was requested.
            stampWrittenFirst = c.stamp && ReadI64(holder->Data(), *c.stamp) == Now;
        };
        memory.UnixClock = [] { return Now; };
        memory.UpdateTime();

        EXPECT_EQ(terminations, c.terminates ? 1 : 0);
        EXPECT_FALSE(stampWrittenFirst) << "the end is asked for before the own stamp is written";
        for (std::size_t i = 0; i < ShareBlockSize; ++i) {
            if (c.stamp && i >= *c.stamp && i < *c.stamp + 8)
                continue;
            ASSERT_EQ(holder->Data()[i], before[i]) << "byte " << i << " changed";
        }
        if (c.stamp) {
            EXPECT_EQ(ReadI64(holder->Data(), *c.stamp), Now);
        }
    }
}

// PostMessage sends the block's message to the one component whose window is given, with the
// command as lParam. The later post to the third component marks a point by which a misdelivered
// first message would already be in.
TEST_F(VemoMemory, PostMessageAddressesOneAttachedProcess) {
    auto holder = HoldPatternBlock();
    TVemoMemory sender, addressed, other;
    int addressedCalls = 0, otherCalls = 0;
    std::int64_t command = 0;
    addressed.OnVemoMessage = [&](TVemoMemory*, platform::Message& m) {
        ++addressedCalls;
        command = m.lParam;
    };
    other.OnVemoMessage = [&](TVemoMemory*, platform::Message&) { ++otherCalls; };
    sender.Init(BlockName, 1280, "Vemo");
    addressed.Init(BlockName, 1280, "VemoKOX");
    other.Init(BlockName, 1280, "VemoBrowser");

    sender.PostMessage(addressed.WndHandle(), SHARE_CLOSE);
    ASSERT_TRUE(ProcessUntil([&] { return addressedCalls > 0; }));
    // A second one to the other component: once it is in, the first was not passed to it.
    sender.PostMessage(other.WndHandle(), 1);
    ASSERT_TRUE(ProcessUntil([&] { return otherCalls > 0; }));
    EXPECT_EQ(addressedCalls, 1);
    EXPECT_EQ(otherCalls, 1);
    EXPECT_EQ(command, SHARE_CLOSE);
}
