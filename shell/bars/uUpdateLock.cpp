#include "shell/bars/uUpdateLock.h"

#include <QHash>

namespace shell {

namespace {
struct TLockState {
    int Depth = 0;
    // The window's own switch, not updatesEnabled(): that is also false
    // while only a parent is locked, and restoring it would keep painting
    // off once the parent's lock has ended.
    bool WasDisabled = false;
    QMetaObject::Connection Destroyed;
};

// Window thread only, like the windows themselves.
QHash<const QWidget*, TLockState>& Locks() {
    static QHash<const QWidget*, TLockState> locks;
    return locks;
}
}  // namespace

TWindowUpdateLock::TWindowUpdateLock(QWidget* window) : FWindow(window) {
    if (!window)
        return;
    TLockState& state = Locks()[window];
    if (state.Depth++ == 0) {
        state.WasDisabled = window->testAttribute(Qt::WA_ForceUpdatesDisabled);
        window->setUpdatesEnabled(false);
        // A window freed under its lock takes its entry with it.
        state.Destroyed = QObject::connect(window, &QObject::destroyed, [window] { Locks().remove(window); });
    }
}

TWindowUpdateLock::~TWindowUpdateLock() {
    if (!FWindow)
        return;
    auto it = Locks().find(FWindow.data());
    if (it == Locks().end())
        return;
    if (--it->Depth == 0) {
        const bool enable = !it->WasDisabled;
        QObject::disconnect(it->Destroyed);
        Locks().erase(it);
        FWindow->setUpdatesEnabled(enable);
    }
}

int TWindowUpdateLock::Depth(const QWidget* window) {
    const auto it = Locks().constFind(window);
    return it == Locks().cend() ? 0 : it->Depth;
}

}  // namespace shell
