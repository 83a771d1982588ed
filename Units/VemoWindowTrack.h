#pragma once
// A borderless window moved or sized by hand from a press on its title or
// an edge: the window system takes the drag over on the first move where
// it can; elsewhere the window follows the mouse from where it was pressed.
#include <QPoint>
#include <QRect>

#include "Units/VemoHitTest.h"

class QEvent;
class QWidget;

namespace units {

class TWindowTrack {
public:
    // HTCAPTION moves the window; a resize code (HTLEFT ..) sizes it.
    void Begin(const QWidget& window, int hitCode, QPoint globalPos);
    bool Active() const { return FActive; }
    // The mouse at globalPos: the window follows, or the window system
    // takes over (the track then ends).
    void Move(QWidget& window, QPoint globalPos);
    void End() { *this = TWindowTrack(); }
    // A mouse event of a widget that drags the window as its title: a press
    // of one of buttons begins a move, moves follow, the release ends it.
    // True when the event was used.
    bool TitleMouseEvent(QWidget& window, const QEvent& event, Qt::MouseButtons buttons = Qt::AllButtons);

private:
    bool FActive = false;
    bool FStarted = false;  // the first move has been seen
    int FCode = HTNOWHERE;
    QPoint FPressGlobal;
    QRect FStartGeometry;
};

}  // namespace units
