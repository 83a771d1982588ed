#pragma once
// One tab of the page-tab row: three background pictures (normal, under
// the mouse, selected) cut into caps and a repeated middle, an optional
// close box with three pictures, a caption and the page's module item.
#include "Units/VemoGraphics.h"
#include "shell/tabs/uPageButtonPlan.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>

namespace shell {

class TModuleItem;
class TPageButton;

// The six pictures of a tab; setting one paints the tab at once.
class TPageBtnPics {
public:
    enum TIndex { piBack, piBackOver, piBackSelected, piClose, piCloseOver, piCloseDown };

    explicit TPageBtnPics(TPageButton* button) : FPageButton(button) {}

    const QImage& Back() const { return FPictures[piBack]; }
    const QImage& BackOver() const { return FPictures[piBackOver]; }
    const QImage& BackSelected() const { return FPictures[piBackSelected]; }
    const QImage& Close() const { return FPictures[piClose]; }
    const QImage& CloseOver() const { return FPictures[piCloseOver]; }
    const QImage& CloseDown() const { return FPictures[piCloseDown]; }
    const QImage& Picture(TIndex index) const { return FPictures[index]; }
    void SetPicture(TIndex index, const QImage& picture);

private:
    TPageButton* FPageButton;
    std::array<QImage, 6> FPictures;
};

class TPageButton : public QWidget {
    Q_OBJECT
public:
    explicit TPageButton(QWidget* owner = nullptr);
    ~TPageButton() override;

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    const units::TFont& Font() const { return FFont; }
    void SetFont(const units::TFont& font);
    const units::TFont& FontOver() const { return FFontOver; }
    void SetFontOver(const units::TFont& font);
    const units::TFont& FontSelected() const { return FFontSelected; }
    void SetFontSelected(const units::TFont& font);
    bool Selected() const { return FSelected; }
    // Raises OnSelected when the tab becomes selected.
    void SetSelected(bool value);
    TPageBtnPics& Pictures() { return FPageBtnPics; }
    const TPageBtnPics& Pictures() const { return FPageBtnPics; }
    bool ShowClose() const { return FShowClose; }
    void SetShowClose(bool value);
    bool CloseOnlySelected() const { return FCloseOnlySelected; }
    void SetCloseOnlySelected(bool value);
    TCloseAlign CloseAlign = caMiddle;
    bool BoldHot() const { return FBoldHot; }
    void SetBoldHot(bool value);
    // The mouse is on the close box, or the last release was on it.
    bool ClickClose() const { return FClickClose; }
    bool MouseIn() const { return FMouseIn; }
    // The page's module item; not owned.
    TModuleItem* Data() const { return FData; }
    void SetData(TModuleItem* item) { FData = item; }

    // Sizes the tab from its caption and background and paints it.
    void DrawPicture();
    TPageButtonPlan Plan() const;
    // The caption's font in the tab's present state.
    QFont CaptionFont() const;

signals:
    void OnClick();
    void OnDblClick();
    void OnSelected();
    void OnMouseEnter();
    void OnMouseLeave();
    void OnMouseUp(Qt::MouseButton button, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TPageButtonState State() const;
    const units::TFont& ChosenFont() const;
    bool CloseHit(QPoint pos) const;

    bool FMouseIn = false;
    bool FMouseDown = false;
    bool FLeftPressed = false;
    QString FCaption;
    units::TFont FFont, FFontOver, FFontSelected;
    bool FSelected = false;
    bool FTransparent = false;
    bool FShowClose = false;
    bool FCloseOnlySelected = true;
    TPageBtnPics FPageBtnPics;
    bool FBoldHot = false;
    bool FClickClose = false;
    TModuleItem* FData = nullptr;
};

}  // namespace shell
