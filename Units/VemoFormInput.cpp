#include "Units/VemoFormInput.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace units {

namespace {

constexpr char InputDisabledProperty[] = "koxFormInputDisabled";

bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// One filter for the application: it drops input meant for any widget of a
// disabled form.
class TFormInputFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsInput(event->type()) || !watched->isWidgetType())
            return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        return window && window->property(InputDisabledProperty).toBool();
    }
};

void EnsureFilter() {
    static TFormInputFilter* filter = nullptr;
    if (!filter && qApp) {
        filter = new TFormInputFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

}  // namespace

void EnableForm(QWidget* form, bool enable) {
    if (!form)
        return;
    QWidget* window = form->window();
    EnsureFilter();
    window->setProperty(InputDisabledProperty, enable ? QVariant() : QVariant(true));
    if (!enable) {
        // A disabled form holds no keyboard focus, nor the mouse.
        if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window)
            focus->clearFocus();
        if (QWidget* grabber = QWidget::mouseGrabber(); grabber && grabber->window() == window)
            grabber->releaseMouse();
    }
}

bool FormEnabled(const QWidget* form) {
    if (!form)
        return false;
    const QWidget* window = form->window();
    return window->isEnabled() && !window->property(InputDisabledProperty).toBool();
}

}  // namespace units
