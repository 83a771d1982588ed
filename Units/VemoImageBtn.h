#pragma once
// The owner-drawn picture button of the three programs: four pictures by
// state, optional tiling, a border and a caption whose font follows the state.
#include "Units/VemoGraphics.h"
#include "Units/VemoImageBtnPlan.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <stdexcept>

class QPainter;

namespace units {

// A drawing step that failed, with the step in its message.
class EVemoImageBtnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The picture as drawn. A transparent picture without an alpha channel
// loses the colour of its lower left pixel, the way bitmaps are made
// transparent; pictures with an alpha channel keep it either way.
QImage PreparedPicture(const QImage& picture, bool transparent);

class TVemoImageBtn : public QWidget {
    Q_OBJECT
public:
    explicit TVemoImageBtn(QWidget* owner = nullptr);
    ~TVemoImageBtn() override;

    const QImage& PictureOut() const { return FPictureOut; }
    const QImage& PictureIn() const { return FPictureIn; }
    const QImage& PictureClick() const { return FPictureClick; }
    const QImage& PictureDisabled() const { return FPictureDisabled; }
    void SetPictureOut(const QImage& picture);
    void SetPictureIn(const QImage& picture);
    void SetPictureClick(const QImage& picture);
    void SetPictureDisabled(const QImage& picture);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value) { FTransparent = value; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool value);
    bool SelectEnabled() const { return FSelectEnabled; }
    void SetSelectEnabled(bool value);
    bool ClickToSelected() const { return FClickToSelected; }
    void SetClickToSelected(bool value) { FClickToSelected = value; }
    // Kept for the owner; the button does nothing with it.
    QString Url() const { return FUrl; }
    void SetUrl(const QString& url) { FUrl = url; }
    TAlignment AlignText() const { return FAlignText; }
    void SetAlignText(TAlignment value);
    TFillType FillType() const { return FFillType; }
    void SetFillType(TFillType value);
    // The caption font of the normal state is the widget's own font and text colour.
    TFont Font() const;
    void SetFont(const TFont& font);
    const TFont& FontOver() const { return FFontOver; }
    void SetFontOver(const TFont& font);
    const TFont& FontSelected() const { return FFontSelected; }
    void SetFontSelected(const TFont& font);
    QColor LineColor() const { return FLineColor; }
    void SetLineColor(const QColor& color);
    bool DrawBorder() const { return FDrawBorder; }
    void SetDrawBorder(bool value);
    bool Middle() const { return FMiddle; }
    void SetMiddle(bool value) { FMiddle = value; }
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value) { FStretch = value; }
    bool MouseIsIn() const { return MouseIn; }
    bool MouseIsDown() const { return MouseDown; }

    // The picture that the current state shows (empty when none).
    const QImage& CurrentGraphic() const;
    TPictureSlot CurrentSlot() const;

signals:
    void OnClick();
    void OnMouseEnter();
    void OnMouseLeave();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void OnMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    // The enabled state that picks the picture; a later revision keeps its own.
    virtual bool ButtonEnabled() const { return isEnabled(); }
    void ClearMouseIn() { MouseIn = false; }

    // Paints the whole button; throws EVemoImageBtnError naming the failed step.
    virtual void DrawImage(QPainter& canvas);
    virtual void DrawCaption(QPainter& canvas, const QString& text, const QRect& rect);
    virtual void Click();

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TImageBtnState State() const;
    void SetMouseIn(bool value);
    void SyncAutoSize();

    bool FAutoSize = false;
    bool FStretch = false;
    bool FTransparent = false;
    QImage FPictureOut, FPictureIn, FPictureClick, FPictureDisabled;
    bool MouseIn = false;
    bool MouseDown = false;
    QString FCaption;
    TFont FFontOver, FFontSelected;
    bool FSelected = false;
    bool FSelectEnabled = false;
    bool FClickToSelected = false;
    QString FUrl;
    TFillType FFillType = ftNone;
    bool FDrawBorder = false;
    QColor FLineColor = Qt::black;
    TAlignment FAlignText = taCenter;
    bool FMiddle = false;
};

}  // namespace units
