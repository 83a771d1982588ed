#include "Units/VemoFormInput.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace units {

namespace {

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
// disabled form. It stays installed once made, so it costs next to nothing
// while no form is disabled.
class TFormInputFilter : public QObject {
public:
    using QObject::QObject;

    void SetDisabled(QWidget* window, bool disabled) {
        if (disabled) {
            FDisabled.insert(window);
            // A window that goes away must not leave its address behind for
            // a later one to inherit.
            connect(window, &QObject::destroyed, this, &TFormInputFilter::Forget, Qt::UniqueConnection);
        } else if (FDisabled.remove(window)) {
            disconnect(window, &QObject::destroyed, this, &TFormInputFilter::Forget);
        }
    }
    bool IsDisabled(const QWidget* window) const { return FDisabled.contains(window); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (FDisabled.isEmpty() || !IsInput(event->type()) || !watched->isWidgetType())
            return false;
        return FDisabled.contains(static_cast<QWidget*>(watched)->window());
    }

private:
    void Forget(QObject* window) { FDisabled.remove(window); }

    QSet<const QObject*> FDisabled;
};

// Made on first use by EnableForm; FormEnabled only looks.
TFormInputFilter* Filter(bool create) {
    static QPointer<TFormInputFilter> filter;
    if (!filter && create && qApp) {
        filter = new TFormInputFilter(qApp);
        qApp->installEventFilter(filter);
    }
    return filter;
}

}  // namespace

void EnableForm(QWidget* form, bool enable) {
    if (!form)
        return;
    QWidget* window = form->window();
    if (TFormInputFilter* filter = Filter(true))
        filter->SetDisabled(window, !enable);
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
    const TFormInputFilter* filter = Filter(false);
    return window->isEnabled() && !(filter && filter->IsDisabled(window));
}

}  // namespace units
