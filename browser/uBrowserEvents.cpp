#include "browser/uBrowserEvents.h"

#include "browser/uBrowserCommandLine.h"
#include "platform/Error.h"

namespace browser {

TBrowserEvents::TBrowserEvents(const QString& instanceEventName) {
    if (instanceEventName.isEmpty())
        return;
    try {
        bool existed = false;
        auto event = platform::NamedEvent::Create(instanceEventName, &existed);
        if (existed) {
            // The first instance comes to the front; this one ends. Two starts
            // that differ only between the flag and the last parameter meet here
            // too, and the second one's page is not shown: the event names them so.
            FSecondInstance = true;
            event->Set();
            return;
        }
        FInstanceEvent = std::move(event);
    } catch (const platform::Error& e) {
        FError = QString::fromLocal8Bit(e.what());
        return;
    }
    try {
        bool existed = false;
        auto close = platform::NamedEvent::Create(CloseEventName(instanceEventName), &existed);
        if (!existed)
            FCloseEvent = std::move(close);
    } catch (const platform::Error& e) {
        FError = QString::fromLocal8Bit(e.what());
    }
}

TBrowserEvents::~TBrowserEvents() = default;

TEventPoll TBrowserEvents::Poll(std::int32_t closeWithCreator) {
    TEventPoll poll;
    if (FInstanceEvent)
        poll.Wake = FInstanceEvent->Wait(EventPollWaitMs);
    if (FCloseEvent && closeWithCreator == 1)
        poll.Close = FCloseEvent->Wait(EventPollWaitMs);
    return poll;
}

}  // namespace browser
