/*
 * Overrides the shared image button so that its own FEnabled flag decides behaviour. While
 * disabled, a click still raises OnClick, enter and leave go to QWidget's handlers instead of the
 * base class's, and moves raise OnMouseMove without reaching the base handler. Press and release
 * always run the base handler first and then raise the left-button signals.
 */
#include "browser/VemoImageBtn.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>

namespace browser {

TVemoImageBtn::TVemoImageBtn(QWidget* owner) : units::TVemoImageBtn(owner) {}

void TVemoImageBtn::SetEnabled(bool value) {
    FEnabled = value;
    ClearMouseIn();
    update();
}

void TVemoImageBtn::Click() {
    if (!FEnabled) {
        emit OnClick();
        return;
    }
    units::TVemoImageBtn::Click();
}

void TVemoImageBtn::enterEvent(QEnterEvent* event) {
    if (!FEnabled) {
        QWidget::enterEvent(event);
        return;
    }
    units::TVemoImageBtn::enterEvent(event);
}

void TVemoImageBtn::leaveEvent(QEvent* event) {
    if (!FEnabled) {
        QWidget::leaveEvent(event);
        return;
    }
    units::TVemoImageBtn::leaveEvent(event);
}

void TVemoImageBtn::mousePressEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    // If the base handler leads to the button's deletion, alive turns null and no signal is
    // raised; the button is read into left beforehand for the same reason.
    QPointer<TVemoImageBtn> alive(this);
    units::TVemoImageBtn::mousePressEvent(event);
    if (alive && left)
        emit OnLeftButtonDown();
}

void TVemoImageBtn::mouseMoveEvent(QMouseEvent* event) {
    // A held button that moves out and in is a leave and an enter: none
    // while disabled.
    if (!FEnabled) {
        emit OnMouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
        return;
    }
    units::TVemoImageBtn::mouseMoveEvent(event);
}

void TVemoImageBtn::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    QPointer<TVemoImageBtn> alive(this);
    units::TVemoImageBtn::mouseReleaseEvent(event);
    if (alive && left)
        emit OnLeftButtonUp();
}

}  // namespace browser
