#pragma once
// The user's shared block, kept by the main client, and the component that
// attaches to it.
#include "platform/SharedMapping.h"
#include "platform/Window.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace units {

inline constexpr std::int32_t SHARE_CLOSE = 0x5400;
inline constexpr std::size_t ShareBlockSize = 1280;
inline constexpr int ShareTextUnits = 50;

#pragma pack(push, 4)
struct TExeHandle {
    std::int32_t Handle;
    std::int32_t Reserved;      // alignment, left as found
    std::int64_t UpdateTime;
};

// Layout shared with the main client: little-endian, fixed offsets.
struct TShareUser {
    std::int32_t Userid;
    char16_t UserName[ShareTextUnits];
    char16_t UserPass[ShareTextUnits];
    char16_t NickName[ShareTextUnits];
    char16_t UserGUID[ShareTextUnits];
    char16_t IeRnd[ShareTextUnits];
    char16_t VemoHost[ShareTextUnits];
    char16_t VemoWeb[ShareTextUnits];
    char16_t VemoKox[ShareTextUnits];
    char16_t KezIcHost[ShareTextUnits];
    char16_t KezWebService[ShareTextUnits];
    char16_t VemoGameHost[ShareTextUnits];
    char16_t VemoMiniWebHost[ShareTextUnits];
    std::int32_t KezIcPort;
    TExeHandle Vemo;
    TExeHandle KezBid;
    TExeHandle KezKox;
    TExeHandle KezIc;
    std::int64_t ServerTime;
};
#pragma pack(pop)

static_assert(sizeof(TExeHandle) == 16);
static_assert(offsetof(TExeHandle, Handle) == 0);
static_assert(offsetof(TExeHandle, Reserved) == 4);
static_assert(offsetof(TExeHandle, UpdateTime) == 8);

static_assert(sizeof(TShareUser) == ShareBlockSize);
static_assert(offsetof(TShareUser, Userid) == 0);
static_assert(offsetof(TShareUser, UserName) == 4);
static_assert(offsetof(TShareUser, UserPass) == 104);
static_assert(offsetof(TShareUser, NickName) == 204);
static_assert(offsetof(TShareUser, UserGUID) == 304);
static_assert(offsetof(TShareUser, IeRnd) == 404);
static_assert(offsetof(TShareUser, VemoHost) == 504);
static_assert(offsetof(TShareUser, VemoWeb) == 604);
static_assert(offsetof(TShareUser, VemoKox) == 704);
static_assert(offsetof(TShareUser, KezIcHost) == 804);
static_assert(offsetof(TShareUser, KezWebService) == 904);
static_assert(offsetof(TShareUser, VemoGameHost) == 1004);
static_assert(offsetof(TShareUser, VemoMiniWebHost) == 1104);
static_assert(offsetof(TShareUser, KezIcPort) == 1204);
static_assert(offsetof(TShareUser, Vemo) == 1208);
static_assert(offsetof(TShareUser, KezBid) == 1224);
static_assert(offsetof(TShareUser, KezKox) == 1240);
static_assert(offsetof(TShareUser, KezIc) == 1256);
static_assert(offsetof(TShareUser, ServerTime) == 1272);

// Text of a field: up to the first NUL, at most 50 units.
QString ShareText(const char16_t (&field)[ShareTextUnits]);
// Writes a text field (main client side and tests): cut at 50 units, NUL-padded.
void SetShareText(char16_t (&field)[ShareTextUnits], const QString& text);

// Local clock as Unix seconds, less 28800 (the platform's UTC+8 stamp).
std::int64_t GetUnixTime();
// The same for a given local time in milliseconds since the local epoch,
// for tests.
std::int64_t UnixTimeFromLocalMSecs(std::int64_t localMSecsSinceEpoch);

class TVemoMemory {
public:
    using TVemoMemoryMessage = std::function<void(TVemoMemory* sender, platform::Message& message)>;

    // Creates the hidden message receiver. Throws platform::Error.
    TVemoMemory();
    ~TVemoMemory();

    // Attaches to the block named shareId (ANSI bytes), or creates an empty
    // one; registers the block's message and writes this process's slot when
    // the kind has one. shareSize is ignored: the block is always 1280 bytes.
    // Throws platform::Error when a kind with a slot cannot map the block.
    void Init(const QByteArray& shareId, int shareSize, const QByteArray& exeName);

    TShareUser* DataPointer() const;
    std::uint32_t MsgHandle() const;
    platform::WindowId WndHandle() const;
    std::int32_t MemorySize() const;
    QByteArray ShareMemHandle() const;
    QString ExeName() const;

    TVemoMemoryMessage OnVemoMessage;

    // True when a live block of that name exists; maps nothing, touches no field.
    bool IsExists(const QByteArray& ShareID) const;
    // Releases the view; a second call does nothing.
    void FreeMem();
    // Broadcasts the block's message addressed to the process whose hidden
    // receiver is ProcessHandle, with the command Msg.
    void PostMessage(std::int32_t ProcessHandle, std::int32_t Msg);
    // Refreshes the stamp of this kind's slot. The bid and IC kinds first
    // ask to end the program when the main client's stamp is 5 seconds old
    // or older; the stamp is written either way. Never throws.
    void UpdateTime();

    // How UpdateTime ends the program: by default a queued quit of the
    // application, so the stamp is still written. Tests replace it.
    std::function<void()> OnTerminate;
    // The clock of UpdateTime; GetUnixTime unless a test sets another.
    std::function<std::int64_t()> UnixClock;

private:
    void WndProc(platform::Message& message);

    std::uint32_t FMsgHandle = 0;
    std::unique_ptr<platform::Receiver> FWnd;
    std::unique_ptr<platform::SharedMapping> FMapping;
    QByteArray FShareMemHandle;
    std::int32_t FMemorySize = 2048;
    QString FExeName;
    TShareUser* FDataPointer = nullptr;
};

}  // namespace units
