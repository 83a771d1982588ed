#pragma once
// Named auto-reset events. The creating process owns the event: it exists
// while that process holds it, so a crashed owner never leaves it behind.
#include <QString>
#include <memory>

namespace platform {

class NamedEvent {
public:
    // Creates the event, or attaches to the live one of that name, in which
    // case *alreadyExists is true and this handle can only Set. Throws
    // platform::Error when the runtime folder cannot be used.
    static std::unique_ptr<NamedEvent> Create(const QString& name, bool* alreadyExists);
    // Attaches to a live event; nullptr when none exists.
    static std::unique_ptr<NamedEvent> Open(const QString& name);
    ~NamedEvent();

    bool IsOwner() const;
    // Signals the event; several signals before a wait count as one.
    bool Set();
    // Owner only: true when the event was signalled within timeoutMs (0 polls);
    // consumes the signal.
    bool Wait(int timeoutMs);
    // Owner only: a descriptor that becomes readable when the event is signalled.
    int Fd() const;

private:
    NamedEvent();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
