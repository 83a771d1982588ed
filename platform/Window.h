#pragma once
// Receivers stand in for windows that take messages: each has a positive
// 32-bit id (the "window handle"), a class name and a text by which other
// processes of the same user find it, and a Unix-domain socket on which it
// takes sent and posted messages.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using WindowId = std::int32_t;

inline constexpr std::uint32_t WM_COPYDATA = 0x004A;
inline constexpr std::uint32_t WM_USER = 0x0400;

// One message as the receiver sees it.
struct Message {
    std::uint32_t msg = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;   // for WM_COPYDATA: dwData
    QByteArray data;           // WM_COPYDATA only: exactly the cbData bytes that arrived
    bool sent = false;         // true: the sender waits for the result
    std::int64_t result = 0;   // set by the handler; returned to a waiting sender
};

// Wire layout of one frame; the cbData bytes follow the header. A sent frame
// is answered with one std::int64_t result.
struct FrameHeader {
    std::uint32_t magic;    // kFrameMagic
    std::uint32_t flags;    // kFrameSent when the sender waits for the result
    std::uint32_t msg;
    std::uint32_t cbData;   // bytes that follow (WM_COPYDATA only, else 0)
    std::int64_t wParam;
    std::int64_t lParam;
};
static_assert(sizeof(FrameHeader) == 32);
inline constexpr std::uint32_t kFrameMagic = 0x4B4F584D;  // "MXOK"
inline constexpr std::uint32_t kFrameSent = 1;
// Largest cbData a receiver accepts; bigger frames are dropped with a log line.
inline constexpr std::uint32_t kMaxCopyData = 16u * 1024u * 1024u;

class ReceiverPrivate;

class Receiver : public QObject {
    Q_OBJECT
public:
    // Registers a receiver in the runtime folder. Throws platform::Error, also
    // when class name and text take more than 64 KiB registered (they could
    // not be found). SetText keeps the old text, with a log line, in that case.
    Receiver(const QString& className, const QString& text, QObject* parent = nullptr);
    ~Receiver() override;

    WindowId Id() const;
    QString ClassName() const;
    QString Text() const;
    void SetText(const QString& text);

    // Also take broadcasts of this registered message number.
    void SubscribeBroadcast(std::uint32_t msg);

    // Called on the thread that created the receiver, for every message
    // that arrives (sent or posted) from a peer of the same user.
    std::function<void(Message&)> OnMessage;

private:
    std::unique_ptr<ReceiverPrivate> d;
    friend class ReceiverPrivate;
};

// Id of a live receiver with that class name (empty: any class) and text; 0 when none.
WindowId FindWindow(const QString& className, const QString& text);
// Id of the first live receiver of that class owned by process pid; 0 when none.
WindowId FindWindowOfProcess(const QString& className, std::int64_t pid);

// Delivers the message and waits for the handler's result (at most
// timeoutMs; negative waits without limit). While it waits, messages sent to
// receivers of the calling thread are handled, so two processes can send to
// each other from inside their handlers. Returns 0 when the receiver is gone.
std::int64_t SendMessage(WindowId to, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam,
                         int timeoutMs = -1);
// WM_COPYDATA: data.size() is cbData.
std::int64_t SendCopyData(WindowId to, std::int64_t wParam, std::int64_t dwData, const QByteArray& data,
                          int timeoutMs = -1);
// Queues the message and returns at once; false when the receiver is gone.
bool PostMessage(WindowId to, std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);

// Message number for a name: 0xC000..0xFFFF, the same in every process.
std::uint32_t RegisterWindowMessage(const QByteArray& name);
// Posts the message to every live receiver subscribed to it; dead ones are
// skipped and removed. Returns how many were reached.
int BroadcastMessage(std::uint32_t msg, std::int64_t wParam, std::int64_t lParam);

}  // namespace platform
