#pragma once
// The look shared by the function lists and the options menu: a white
// borderless window with rounded corners and a thin rounded frame, edge
// lines, entries that light up blue under the mouse, and a right edge that
// lines up with the button that opened it.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

namespace shell {

// A caption as the lists measure it: its advance, and the character height
// of the font. The line spacing of the fonts that stand in for "宋体" is
// far larger and would push the rows into their titles.
QSize CaptionSize(const QFont& font, const QString& text);

// A clickable entry; Tag 0 for a module the user may use, -1 (grey) when not.
class TFuncEntry : public QLabel {
    Q_OBJECT
public:
    explicit TFuncEntry(const QString& caption, QWidget* parent);

    int Tag = 0;
    // The module identifier the entry stands for.
    QString ModuleID;
    void SetTag(int tag);
    bool Lit() const { return FLit; }

signals:
    void Clicked(TFuncEntry* entry);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Paint(bool lit);
    bool FPressed = false;
    bool FLit = false;
};

class TFuncPopupForm : public QWidget {
    Q_OBJECT
public:
    TFuncPopupForm(QWidget* owner, bool stayOnTop);

    // Screen x of the right edge of the opening button; on show the window's
    // left is MainRight - width.
    int MainRight() const { return FMainRight; }
    void SetMainRight(int value) { FMainRight = value; }

    // Right-aligned under the button, at that top, and shown.
    void ShowAt(int top);

    void SetRoundRegion();
    void DrawFrame(QPainter& canvas) const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The edge lines stay when a list clears its entries.
    bool IsEdge(const QWidget* w) const;
    // Hides every entry and frees it later: an entry may be the one whose
    // click led here.
    void DeleteEntriesLater();

    QWidget* pnl1 = nullptr;
    QWidget* pnl2 = nullptr;
    QWidget* pnl3 = nullptr;
    QWidget* pnl4 = nullptr;
    int FMainRight = 0;

private:
    void LayoutEdges();
};

}  // namespace shell
