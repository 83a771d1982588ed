#pragma once
// Components: shared libraries that register themselves through an exported
// entry "DllRegisterServer" (or "DllUnregisterServer") taking nothing and
// returning a 32-bit result code, negative on failure.
#include <QString>
#include <cstdint>
#include <functional>

namespace platform {

struct ComponentCall {
    enum class State { NotLoadable, NoEntry, Called } state = State::NotLoadable;
    std::int32_t result = 0;   // the entry's result when Called
    QString error;             // why it was not called
};

// Loads the library, finds the entry and, when it exists, runs beforeCall
// and then the entry. The library is unloaded again in every case.
ComponentCall CallComponentEntry(const QString& library, const char* entry,
                                 const std::function<void()>& beforeCall = {});

}  // namespace platform
