/*
 * TVemoMemory maps the fixed 1280-byte TShareUser block named by a share id. For known executable
 * kinds, it records this process's receiver id and a timestamp in the matching slot. Commands
 * travel as one registered window message broadcast to every attached process, and each receiver
 * acts only on those carrying its own id. UpdateTime refreshes this kind's stamp, and the bid and
 * IC kinds also treat the main client's stamp as a watchdog. Stamps are read and written with
 * 64-bit atomic_ref. Init must run before DataPointer, PostMessage or UpdateTime do anything
 * useful.
 */
#include "Units/VemoMemory.h"

#include "Units/VemoStrings.h"
#include "platform/Ansi.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace units {

namespace {

constexpr char ReceiverClassName[] = "TVemoMemoryWindow";

// Kinds that own a slot, in the order they are compared.
struct SlotKind {
    const char* kind;
    std::size_t offset;
};
// The executable name, upper-cased, must equal a kind exactly. The offset is that kind's
// TExeHandle within the block. VEMOKOX writes the KezKox slot at 1240.
constexpr SlotKind SlotKinds[] = {
    {"VEMO", offsetof(TShareUser, Vemo)},
    {"VEMOBID", offsetof(TShareUser, KezBid)},
    {"KEZIC", offsetof(TShareUser, KezIc)},
    {"VEMOKOX", offsetof(TShareUser, KezKox)},
};

const SlotKind* FindSlot(const QByteArray& exeName) {
    const QByteArray kind = exeName.toUpper();  // ASCII only
    for (const auto& s : SlotKinds)
        if (kind == s.kind)
            return &s;
    return nullptr;
}

// Readers of the live view must never see half a stamp: the stamps sit on
// 8-byte boundaries of a page-aligned view, so one 64-bit store does it.
void StoreStamp(std::uint8_t* at, std::int64_t value) {
    static_assert(std::atomic_ref<std::int64_t>::required_alignment == 8);
    // atomic_ref needs 8-byte alignment, so it is checked at run time. The stamp offsets 1216,
    // 1232, 1248 and 1264 are all multiples of 8.
    if (reinterpret_cast<std::uintptr_t>(at) % 8 != 0)
        throw platform::Error("shared block view is not 8-byte aligned");
    std::atomic_ref<std::int64_t>(*reinterpret_cast<std::int64_t*>(at)).store(value, std::memory_order_relaxed);
}

void WriteSlot(std::uint8_t* block, std::size_t slotOffset, std::int32_t handle) {
    // The handle is a plain copy, written before the stamp.
    std::memcpy(block + slotOffset + offsetof(TExeHandle, Handle), &handle, sizeof handle);
    StoreStamp(block + slotOffset + offsetof(TExeHandle, UpdateTime), GetUnixTime());
}

std::int64_t LoadStamp(const std::uint8_t* at) {
    if (reinterpret_cast<std::uintptr_t>(at) % 8 != 0)
        throw platform::Error("shared block view is not 8-byte aligned");
    return std::atomic_ref<std::int64_t>(*reinterpret_cast<std::int64_t*>(const_cast<std::uint8_t*>(at)))
        .load(std::memory_order_relaxed);
}

// The main client's stamp at least this old ends a watching process.
constexpr std::int64_t WatchdogSeconds = 5;

// Local 1970-01-01 08:00:00 is stamp 0.
constexpr std::int64_t LocalOffsetSeconds = 28800;

}  // namespace

// Reading stops at the first NUL. A field with no NUL yields all 50 units.
QString ShareText(const char16_t (&field)[ShareTextUnits]) {
    int length = 0;
    while (length < ShareTextUnits && field[length] != u'\0')
        ++length;
    return QString(reinterpret_cast<const QChar*>(field), length);
}

void SetShareText(char16_t (&field)[ShareTextUnits], const QString& text) {
    const int length = int(std::min<qsizetype>(text.size(), ShareTextUnits));
    // The whole field is zeroed first so that a shorter text leaves none of the old units behind.
    // A text of 50 or more units gets no terminating NUL, which ShareText accepts.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.utf16(), std::size_t(length) * sizeof(char16_t));
}

std::int64_t UnixTimeFromLocalMSecs(std::int64_t localMSecsSinceEpoch) {
    // Round to the nearest second, halves to even, as the clients round.
    std::int64_t seconds = localMSecsSinceEpoch / 1000;
    std::int64_t rest = localMSecsSinceEpoch % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    if (rest > 500 || (rest == 500 && (seconds & 1) != 0))
        ++seconds;
    return seconds - LocalOffsetSeconds;
}

std::int64_t GetUnixTime() {
    // The local wall time counted as if it were UTC.
    const QDateTime now = QDateTime::currentDateTime();
    // Adding the UTC offset in milliseconds turns the epoch time into local wall time.
    const std::int64_t localMSecs = now.toMSecsSinceEpoch() + std::int64_t(now.offsetFromUtc()) * 1000;
    return UnixTimeFromLocalMSecs(localMSecs);
}

TVemoMemory::TVemoMemory()
    : FWnd(std::make_unique<platform::Receiver>(QString::fromLatin1(ReceiverClassName), QString())) {
    FWnd->OnMessage = [this](platform::Message& message) { WndProc(message); };
}

TVemoMemory::~TVemoMemory() = default;

void TVemoMemory::Init(const QByteArray& shareId, int /*shareSize*/, const QByteArray& exeName) {
    FExeName = platform::FromAnsi(exeName);
    FShareMemHandle = shareId;
    FMemorySize = std::int32_t(ShareBlockSize);

    // The message is registered and subscribed even when mapping fails later, so broadcasts can
    // still arrive.
    FMsgHandle = platform::RegisterWindowMessage(shareId);
    if (FMsgHandle != 0)
        FWnd->SubscribeBroadcast(FMsgHandle);

    const SlotKind* slot = FindSlot(exeName);
    FDataPointer = nullptr;
    FMapping.reset();
    try {
        // Open is tried first. OpenOrCreate is used only when Open returns nothing.
        FMapping = platform::SharedMapping::Open(shareId, ShareBlockSize);
        if (!FMapping)
            FMapping = platform::SharedMapping::OpenOrCreate(shareId, ShareBlockSize);
    } catch (const platform::Error& e) {
        // Kinds without a slot swallow mapping failures and are left with a null DataPointer.
        if (slot)
            throw platform::Error(std::string("cannot attach the shared block: ") + e.what());
        return;
    }
    // A view smaller than TShareUser is dropped so that no field is ever read past its end.
    if (!FMapping || FMapping->Size() < ShareBlockSize) {
        FMapping.reset();
        if (slot)
            throw platform::Error("cannot attach the shared block");
        return;
    }
    FDataPointer = reinterpret_cast<TShareUser*>(FMapping->Data());

    // The slot holds the receiver id that other processes put in wParam to address this process.
    if (slot)
        WriteSlot(FMapping->Data(), slot->offset, FWnd->Id());
}

void TVemoMemory::WndProc(platform::Message& message) {
    // Every attached process gets the block's broadcast; only the one whose
    // handle it carries acts on it. Other messages have nothing to do here.
    if (FMsgHandle == 0 || message.msg != FMsgHandle)
        return;
    // wParam must equal this receiver's own id. OnVemoMessage may be unset, in which case the
    // message is dropped.
    if (message.wParam == std::int64_t(FWnd->Id()) && OnVemoMessage)
        OnVemoMessage(this, message);
}

bool TVemoMemory::IsExists(const QByteArray& ShareID) const {
    try {
        // Any platform error is reported as no block.
        return platform::SharedMapping::Exists(ShareID);
    } catch (const platform::Error&) {
        return false;
    }
}

void TVemoMemory::FreeMem() {
    if (!FDataPointer)
        return;
    FDataPointer = nullptr;
    FMapping.reset();
}

void TVemoMemory::PostMessage(std::int32_t ProcessHandle, std::int32_t Msg) {
    // When registration failed (handle 0), nothing is sent.
    if (FMsgHandle != 0)
        platform::BroadcastMessage(FMsgHandle, ProcessHandle, Msg);
}

void TVemoMemory::UpdateTime() {
    try {
        if (!FDataPointer)
            return;
        auto* block = reinterpret_cast<std::uint8_t*>(FDataPointer);
        // The clock is read separately for the check and for the store.
        const auto now = [this] { return UnixClock ? UnixClock() : GetUnixTime(); };
        constexpr std::size_t stamp = offsetof(TExeHandle, UpdateTime);
        // VEMO only writes its own stamp. VEMOBID and KEZIC check and then write. Every other
        // kind, VEMOKOX included, returns without writing.
        const QString kind = AsciiUpperCase(FExeName);
        if (kind == QLatin1String("VEMO")) {
            StoreStamp(block + offsetof(TShareUser, Vemo) + stamp, now());
            return;
        }
        std::size_t own = 0;
        if (kind == QLatin1String("VEMOBID"))
            own = offsetof(TShareUser, KezBid);
        else if (kind == QLatin1String("KEZIC"))
            own = offsetof(TShareUser, KezIc);
        else
            return;
        // A stamp from the future never counts as old.
        if (now() - LoadStamp(block + offsetof(TShareUser, Vemo) + stamp) >= WatchdogSeconds) {
            // For example, at now 1000 a main stamp of 995 ends the program, because 5 is at least
            // 5, while 996 does not. The quit is queued so that the stamp below is still written.
            if (OnTerminate)
                OnTerminate();
            else if (QCoreApplication::instance())
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
        StoreStamp(block + own + stamp, now());
    } catch (...) {
    }
}

TShareUser* TVemoMemory::DataPointer() const { return FDataPointer; }
std::uint32_t TVemoMemory::MsgHandle() const { return FMsgHandle; }
platform::WindowId TVemoMemory::WndHandle() const { return FWnd->Id(); }
std::int32_t TVemoMemory::MemorySize() const { return FMemorySize; }
QByteArray TVemoMemory::ShareMemHandle() const { return FShareMemHandle; }
QString TVemoMemory::ExeName() const { return FExeName; }

}  // namespace units
