#pragma once
// The single-instance event and the creator's close event of VemoBrowser,
// and the poll of both that the window's one-second timer runs.
#include "platform/NamedEvent.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace browser {

// How long one poll waits on each event.
inline constexpr int EventPollWaitMs = 10;

struct TEventPoll {
    bool Wake = false;   // a second start asked the window to come to the front
    bool Close = false;  // the creator asked the window to close
};

class TBrowserEvents {
public:
    // Creates the instance event. When a live one of that name exists, sets
    // it and reports a second instance (no events are kept). An event that
    // cannot be created leaves the program running without it. The close
    // event is created only by the first instance.
    explicit TBrowserEvents(const QString& instanceEventName);
    ~TBrowserEvents();

    bool SecondInstance() const { return FSecondInstance; }
    bool HasInstanceEvent() const { return FInstanceEvent != nullptr; }
    bool HasCloseEvent() const { return FCloseEvent != nullptr; }
    // Why an event could not be created, for the log; empty when both were.
    QString Error() const { return FError; }

    // One tick: consumes a pending wake, and the close signal only when
    // closeWithCreator is 1; otherwise the close signal stays set.
    TEventPoll Poll(std::int32_t closeWithCreator);

private:
    std::unique_ptr<platform::NamedEvent> FInstanceEvent;
    std::unique_ptr<platform::NamedEvent> FCloseEvent;
    bool FSecondInstance = false;
    QString FError;
};

}  // namespace browser
