#pragma once
// The common part of the two module-button bars: one button per module
// item, clicks forwarded as a module start or, while the title bar is being
// edited, as an add or remove request; rights, editing status, enabling and
// visibility applied to the buttons.
//
// The manager does not own its buttons: it frees them when it clears or
// deletes them (later, never under their own click), otherwise they go with
// their parent window.
#include "shell/bars/uImageBtnEx.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <functional>

namespace shell {

class TModuleItem;

inline constexpr char CreateButtonErrorPrefix[] = "TControlManager.CreateButton ERROR: ";

// Sender, module item. Not the module model's event of the same name.
using TModuleButtonClickEvent = std::function<void(QObject* Sender, TModuleItem* AModule)>;
// The sender is the module item, not the button.
using TModifyClickEvent = std::function<void(TModuleItem* Sender, bool AIsAdd)>;

// Captions with their module items: the buttons to make, in order.
using TModuleList = QList<QPair<QString, TModuleItem*>>;

class TControlManager : public QObject {
    Q_OBJECT
public:
    using TModuleClickEvent = TModuleButtonClickEvent;

    TControlManager();
    ~TControlManager() override;

    QWidget* Parent() const { return FParent; }
    void SetParent(QWidget* parent) { FParent = parent; }
    TModuleClickEvent OnModuleClick;
    TModifyClickEvent OnModifyClick;

    const QString& RightString() const { return FRightString; }
    // Every button's right is tested anew against the document.
    void SetRightString(const QString& rights);
    TButtonStatus Status() const { return FStatus; }
    TModifyType ModifyType() const { return FModifyType; }

    void LoadControls();
    // Frees the buttons only.
    void ClearControls();
    virtual void RefreshPositions();

    // The first button of the module (exact identifier).
    bool CheckControlExist(const QString& AModuleID, TImageButtonEx*& AButton) const;
    // The last button of the module is freed; no layout.
    void DeleteControl(const QString& AModuleID);
    // Shows or hides the module's first button, then lays out.
    void VisibleControl(const QString& AModuleID, bool AVisible);
    // A disabled button shows the selected overlay, an enabled one the add overlay; no layout.
    void EnableControl(const QString& AModuleID, bool AEnable);
    void ChangeStatus(TButtonStatus AStatus, TModifyType AModifyType);

    int Count() const { return int(FItems.size()); }
    TImageButtonEx* Items(int index) const { return FItems.at(index); }

protected:
    virtual bool CanAddControl(int index);
    virtual void ControlsLoaded();
    virtual void DoLoadControls();
    virtual void DoClearControls();
    virtual void GetModuleList(TModuleList& list);
    virtual void LoadButtonPictures(const QString& pictureName, TImageButtonEx* button);
    virtual void InitButton(TImageButtonEx* button);
    // The picture a module's button shows.
    virtual QString PictureNameOf(const TModuleItem& item) const;

    // A new button on Parent, its pictures loaded and sized; nullptr (with a
    // log line, nothing left behind) when one of its pictures is missing.
    TImageButtonEx* CreateButton(const QString& caption, const QString& pictureName);
    // Badge, hint, click, module and right, as every loaded button gets them.
    void PrepareButton(TImageButtonEx* button, TModuleItem* item);
    void ControlClick(TImageButtonEx* button);
    static void FreeButton(TImageButtonEx* button);

    QList<QPointer<TImageButtonEx>> FItems;
    QPointer<QWidget> FParent;
    QString FRightString;
    TButtonStatus FStatus = bsNormal;
    TModifyType FModifyType = mtNone;
};

// The button's Visible property (not whether it shows on screen now).
inline bool IsShown(const QWidget* w) { return !w->isHidden(); }

}  // namespace shell
