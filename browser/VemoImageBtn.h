#pragma once
// The browser's revision of the image button: an enabled state of its own
// that picks the disabled picture and stops hover changes, while the button
// still takes mouse input, and two more events.
#include "Units/VemoImageBtn.h"

namespace browser {

class TVemoImageBtn : public units::TVemoImageBtn {
    Q_OBJECT
public:
    explicit TVemoImageBtn(QWidget* owner = nullptr);

    bool Enabled() const { return FEnabled; }
    // Clears the hover state and redraws; the widget keeps taking mouse input.
    void SetEnabled(bool value);

signals:
    // Raised on the left button's down and up, whatever Enabled is.
    void OnLeftButtonDown();
    void OnLeftButtonUp();

protected:
    bool ButtonEnabled() const override { return FEnabled; }
    // A disabled button still reports the click, but selects nothing.
    void Click() override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FEnabled = true;
};

}  // namespace browser
