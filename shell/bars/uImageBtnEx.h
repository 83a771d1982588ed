#pragma once
// The button of one module: a back picture under the mouse, the module's
// picture, a badge for new modules, the editing overlays and the overlay of
// a module the user has no right to. It knows nothing of modules itself.
#include "Units/VemoGraphics.h"
#include "shell/bars/uImageBtnExPlan.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

namespace shell {

class TModuleItem;

// The grey copy of a picture that a disabled button shows; alpha is kept.
QImage GreyCopy(const QImage& picture);

class TImageButtonEx : public QWidget {
    Q_OBJECT
public:
    explicit TImageButtonEx(QWidget* owner = nullptr);
    ~TImageButtonEx() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    bool FitBack() const { return FFitBack; }
    void SetFitBack(bool value) { FFitBack = value; }
    units::TFont Font() const;
    void SetFont(const units::TFont& font);
    const units::TFont& FontOver() const { return FFontOver; }
    void SetFontOver(const units::TFont& font);
    bool IsNew() const { return FIsNew; }
    void SetIsNew(bool value);

    const QImage& PictureBack() const { return FPictureBack; }
    const QImage& PictureMain() const { return FPictureMain; }
    const QImage& PictureNew() const { return FPictureNew; }
    const QImage& PictureAdd() const { return FPictureAdd; }
    const QImage& PictureDel() const { return FPictureDel; }
    const QImage& PictureSelected() const { return FPictureSelected; }
    const QImage& PictureNoRight() const { return FPictureNoRight; }
    void SetPictureBack(const QImage& picture);
    void SetPictureMain(const QImage& picture);
    void SetPictureNew(const QImage& picture);
    void SetPictureAdd(const QImage& picture);
    void SetPictureDel(const QImage& picture);
    void SetPictureSelected(const QImage& picture);
    void SetPictureNoRight(const QImage& picture);

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value) { FTransparent = value; }
    TButtonStatus Status() const { return FStatus; }
    void SetStatus(TButtonStatus status);
    TModifyType ModifyType() const { return FModifyType; }
    void SetModifyType(TModifyType type);
    bool AutoPosition() const { return FAutoPosition; }
    void SetAutoPosition(bool value) { FAutoPosition = value; }
    bool HasRight() const { return FHasRight; }
    void SetHasRight(bool value) { FHasRight = value; }
    bool DisableGray() const { return FDisableGray; }
    void SetDisableGray(bool value) { FDisableGray = value; }
    // The owner's object, in this system the module item; not owned.
    TModuleItem* ObjectRef() const { return FObjectRef; }
    void SetObjectRef(TModuleItem* item) { FObjectRef = item; }

    bool MouseIn() const { return FMouseIn; }
    bool MouseDown() const { return FMouseDown; }
    QPoint MainPos() const { return FMainPos; }
    QPoint NoRightPos() const { return FNoRightPos; }

    // Sizes the button to its back picture and asks for a paint; the
    // managers call it once a new button is set up.
    void DrawPicture();
    // What the next paint draws.
    TImageBtnExPlan Plan() const;

signals:
    void OnClick();
    void OnMouseEnter();
    void OnMouseLeave();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void OnMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    virtual void DrawPicture(QPainter& canvas);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TImageBtnExState State() const;
    TImageBtnExPictures Sizes() const;
    void SetMouseIn(bool value);
    void FitSize(const TImageBtnExPlan& plan);

    bool FMouseIn = false;
    bool FMouseDown = false;
    bool FLeftDown = false;
    QString FCaption;
    bool FFitBack = true;
    units::TFont FFontOver;
    bool FIsNew = false;
    QImage FPictureBack, FPictureMain, FPictureNew, FPictureAdd, FPictureDel, FPictureSelected, FPictureNoRight;
    bool FTransparent = false;
    TModuleItem* FObjectRef = nullptr;
    QPoint FMainPos;
    QPoint FNoRightPos;
    bool FDisableGray = false;
    TModifyType FModifyType = mtNone;
    TButtonStatus FStatus = bsNormal;
    bool FAutoPosition = true;
    bool FHasRight = true;
};

}  // namespace shell
