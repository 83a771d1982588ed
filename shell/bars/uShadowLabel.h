#pragma once
// A caption drawn with a shadow behind it, sized to its text; the mouse goes
// through it to what lies below (the title bar drags the window there).
#include <QColor>
#include <QString>
#include <QWidget>

namespace shell {

class TShadowLabel : public QWidget {
    Q_OBJECT
public:
    explicit TShadowLabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor& color);
    QColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(const QColor& color);
    int ShadowDepth() const { return FShadowDepth; }
    void SetShadowDepth(int depth);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();

    QString FCaption;
    QColor FTextColor = Qt::black;
    QColor FShadowColor = Qt::gray;
    int FShadowDepth = 0;
};

}  // namespace shell
