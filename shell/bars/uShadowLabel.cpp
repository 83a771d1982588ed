/*
 * A widget sized to its caption plus the shadow depth in both directions. It paints the caption
 * twice: in the shadow colour offset by the depth, then in the text colour on top. Changing the
 * caption, depth or font resizes it; changing colours only repaints.
 */
#include "shell/bars/uShadowLabel.h"

#include <QEvent>
#include <QPainter>

namespace shell {

TShadowLabel::TShadowLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Fit();
}

void TShadowLabel::SetCaption(const QString& caption) {
    FCaption = caption;
    Fit();
    update();
}

void TShadowLabel::SetTextColor(const QColor& color) {
    FTextColor = color;
    update();
}

void TShadowLabel::SetShadowColor(const QColor& color) {
    FShadowColor = color;
    update();
}

void TShadowLabel::SetShadowDepth(int depth) {
    FShadowDepth = depth;
    Fit();
    update();
}

QSize TShadowLabel::sizeHint() const {
    const QFontMetrics fm(font());
    // For example, a caption 40 wide in a 16-high font with depth 2 gives 42x18.
    return QSize(fm.horizontalAdvance(FCaption) + FShadowDepth, fm.height() + FShadowDepth);
}

void TShadowLabel::Fit() { resize(sizeHint()); }

void TShadowLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Fit();
}

void TShadowLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    // The text box leaves the depth free at the right and bottom, so the offset shadow stays
    // inside the widget.
    const QRect text(0, 0, width() - FShadowDepth, height() - FShadowDepth);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // With depth 0 only the text is drawn.
    if (FShadowDepth > 0) {
        p.setPen(FShadowColor);
        p.drawText(text.translated(FShadowDepth, FShadowDepth), flags, FCaption);
    }
    p.setPen(FTextColor);
    p.drawText(text, flags, FCaption);
}

}  // namespace shell
