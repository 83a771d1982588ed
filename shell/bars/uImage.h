#pragma once
// A picture on a window: at its own size in the top left corner, or
// stretched over the control; mouse events are left to its owner.
#include <QImage>
#include <QWidget>

namespace shell {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& picture);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FPicture;
    bool FStretch = false;
};

}  // namespace shell
