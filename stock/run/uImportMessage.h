#pragma once
// How the threads of the stock upload end an operation: a message for the
// user (shown by the upload form, the sender waiting until it is closed),
// then the silent abort, which ends the handler or thread without more.
#include <QString>
#include <functional>
#include <stdexcept>

namespace stock {

class EAbortSilent : public std::runtime_error {
public:
    EAbortSilent() : std::runtime_error("Operation aborted") {}
};

[[noreturn]] void Abort();

// Shows the text and returns once the user has closed it. The form installs
// one that hands the text to its window thread; without one the text is
// dropped. Safe from any thread.
using TImportMessageHandler = std::function<void(const QString& text)>;
void SetImportMessageHandler(TImportMessageHandler handler);
// Never call it while holding the session lock: the user may take long.
void SendImportMessage(const QString& text);

}  // namespace stock
