#pragma once
// SIGTERM, SIGHUP and SIGINT (a logout, `kill`, a closed terminal) end the
// program's event loop as a normal close does, so that whatever it holds in
// the runtime folder is released on the way out. The default action of these
// signals would end the process on the spot and leave it all behind.
#include <functional>

namespace platform {

// Call once the application object exists. A signal then makes
// QCoreApplication::quit() run on the event loop; onQuit, when given, runs
// first (on the event loop too). Calling it again replaces onQuit.
void QuitOnTermSignals(std::function<void()> onQuit = {});

}  // namespace platform
