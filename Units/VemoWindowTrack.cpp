/*
 * Carries out TWindowTrack's drag: Begin records the hit code, press point and starting geometry,
 * Move either hands the drag to the window system once or applies the mouse's offset, and End
 * resets everything.
 */
#include "Units/VemoWindowTrack.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace units {

void TWindowTrack::Begin(const QWidget& window, int hitCode, QPoint globalPos) {
    *this = TWindowTrack();
    FActive = true;
    FCode = hitCode;
    FPressGlobal = globalPos;
    FStartGeometry = window.geometry();
}

void TWindowTrack::Move(QWidget& window, QPoint globalPos) {
    if (!FActive)
        return;
    if (!FStarted) {
        FStarted = true;
        // Asked only once the mouse moves, so that a double click on the
        // title stays a double click.
        QWindow* handle = window.windowHandle();
        // Without a native handle, or when the system refuses, the track falls back to following
        // the mouse itself.
        const bool system = handle && (FCode == HTCAPTION ? handle->startSystemMove()
                                                          : handle->startSystemResize(EdgesOfHitTest(FCode)));
        if (system) {
            End();
            return;
        }
    }
    // The offset is from the press, not the last move: a press at (100,50) and the mouse at
    // (130,40) shift the start geometry by (30,-10).
    const QPoint delta = globalPos - FPressGlobal;
    if (FCode == HTCAPTION)
        window.move(FStartGeometry.topLeft() + delta);
    else
        window.setGeometry(ResizedGeometry(FStartGeometry, FCode, delta, window.minimumSize()));
}

bool TWindowTrack::TitleMouseEvent(QWidget& window, const QEvent& event, Qt::MouseButtons buttons) {
    switch (event.type()) {
    case QEvent::MouseButtonPress: {
        const auto& press = static_cast<const QMouseEvent&>(event);
        if (!(press.button() & buttons))
            return false;
        Begin(window, HTCAPTION, press.globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove:
        if (!FActive)
            return false;
        Move(window, static_cast<const QMouseEvent&>(event).globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        if (!FActive)
            return false;
        End();
        return true;
    default:
        return false;
    }
}

}  // namespace units
