/*
 * Runs one exported entry of a shared library named by file path: the library is bound fully at
 * load, the entry is looked up and, if present, preceded by the caller's hook, and then the
 * library is unloaded.
 */
#include "platform/Component.h"

#include <QFile>
#include <dlfcn.h>

namespace platform {

// The two early returns hold no handle, so only they skip dlclose; both leave the state
// NotLoadable.
ComponentCall CallComponentEntry(const QString& library, const char* entry, const std::function<void()>& beforeCall) {
    ComponentCall call;
    // A name without "/" would be searched on the library path; the caller
    // means a file.
    if (!library.contains(QLatin1Char('/'))) {
        call.error = QStringLiteral("not a file path: %1").arg(library);
        return call;
    }
    void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        call.error = QString::fromLocal8Bit(why ? why : "dlopen failed");
        return call;
    }
    using Entry = std::int32_t (*)();
    auto fn = reinterpret_cast<Entry>(::dlsym(handle, entry));
    if (!fn) {
        call.state = ComponentCall::State::NoEntry;
        call.error = QStringLiteral("%1 has no %2").arg(library, QLatin1String(entry));
    } else {
        if (beforeCall)
            beforeCall();
        call.state = ComponentCall::State::Called;
        call.result = fn();
    }
    ::dlclose(handle);
    return call;
}

}  // namespace platform
