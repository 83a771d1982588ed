#include "Units/VemoWindowTrack.h"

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
        const bool system = handle && (FCode == HTCAPTION ? handle->startSystemMove()
                                                          : handle->startSystemResize(EdgesOfHitTest(FCode)));
        if (system) {
            End();
            return;
        }
    }
    const QPoint delta = globalPos - FPressGlobal;
    if (FCode == HTCAPTION)
        window.move(FStartGeometry.topLeft() + delta);
    else
        window.setGeometry(ResizedGeometry(FStartGeometry, FCode, delta, window.minimumSize()));
}

}  // namespace units
