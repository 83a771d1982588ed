/*
 * The application object keeps running after its last window closes. An exception that escapes any
 * event handler, whether a std::exception or of another type, is logged instead of ending the
 * program.
 */
#include "shell/app/uKoxApplication.h"

#include "shell/app/uKoxUtils.h"

namespace shell {

TKoxApplication::TKoxApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setQuitOnLastWindowClosed(false);
}

bool TKoxApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("App Exception: "), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogError(QStringLiteral("App Exception: "), QStringLiteral("unknown exception"));
    }
    // This is reached only after an exception, and the event then counts as not handled.
    return false;
}

}  // namespace shell
