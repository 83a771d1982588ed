#pragma once
// Mouse input for widget tests on the offscreen platform: each event goes to
// the top-level window's QWindow, as the platform delivers it, so that Qt
// picks the child under the pointer, grabs it while a button is held and
// sends enter and leave events.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace testinput {

class TMouse {
public:
    explicit TMouse(QWidget* window) : FWindow(window) {}

    // A point given in a widget's own coordinates, as a global point.
    static QPoint At(const QWidget* widget, QPoint local) { return widget->mapToGlobal(local); }

    void Move(QPoint global) { Send(QEvent::MouseMove, global, Qt::NoButton); }
    void Press(QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        FHeld |= button;
        Send(QEvent::MouseButtonPress, global, button);
    }
    void Release(QPoint global, Qt::MouseButton button = Qt::LeftButton) {
        FHeld &= ~Qt::MouseButtons(button);
        Send(QEvent::MouseButtonRelease, global, button);
    }
    // The second click of a double click, as Qt reports it.
    void DoubleClick(QPoint global) {
        Press(global);
        Release(global);
        FHeld |= Qt::LeftButton;
        Send(QEvent::MouseButtonDblClick, global, Qt::LeftButton);
        Release(global);
    }
    void Click(QPoint global) {
        Move(global);
        Press(global);
        Release(global);
    }
    // Press at `from`, move in steps to `to`, release there.
    void Drag(QPoint from, QPoint to, int steps = 4) {
        Move(from);
        Press(from);
        for (int i = 1; i <= steps; ++i)
            Move(from + (to - from) * i / steps);
        Release(to);
    }

private:
    void Send(QEvent::Type type, QPoint global, Qt::MouseButton button) {
        QWindow* window = FWindow->windowHandle();
        const QPointF local = FWindow->mapFromGlobal(QPointF(global));
        // The pointer enters the window first, as on a desktop; Qt tracks
        // the widget under the pointer from there.
        if (!FEntered) {
            FEntered = true;
            QEnterEvent enter(local, local, QPointF(global));
            QApplication::sendEvent(window, &enter);
        }
        QMouseEvent event(type, local, local, QPointF(global), button, FHeld, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    }

    QWidget* FWindow;
    Qt::MouseButtons FHeld;
    bool FEntered = false;
};

// Made once and left to the end of the process: destroyed among the
// static objects it would outlive the input devices it owns.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "kox-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// As the first member of a fixture: the application exists before its widgets.
struct TAppFirst {
    TAppFirst() { App(); }
};

}  // namespace testinput
