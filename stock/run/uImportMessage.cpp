/*
 * Keeps one process-wide message handler behind a mutex. SendImportMessage copies the handler
 * under the lock and calls the copy outside it. A slow user or a concurrent
 * SetImportMessageHandler therefore never blocks another caller.
 */
#include "stock/run/uImportMessage.h"

#include <mutex>

namespace stock {

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

TImportMessageHandler& Handler() {
    static TImportMessageHandler handler;
    return handler;
}

}  // namespace

void Abort() { throw EAbortSilent(); }

void SetImportMessageHandler(TImportMessageHandler handler) {
    std::lock_guard lock(HandlerLock());
    Handler() = std::move(handler);
}

void SendImportMessage(const QString& text) {
    TImportMessageHandler handler;
    {
        std::lock_guard lock(HandlerLock());
        handler = Handler();
    }
    // An empty handler, either never set or cleared with an empty function, drops the text.
    if (handler)
        handler(text);
}

}  // namespace stock
