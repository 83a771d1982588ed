/*
 * Builds a bar's buttons from the list a subclass supplies and keeps them in FItems as guarded
 * pointers. Each click is routed through ControlClickAction to OnModuleClick or OnModifyClick. The
 * virtual hooks do nothing by default, so the base class alone makes no buttons. LoadControls must
 * follow SetParent, because new buttons are created on FParent. ChangeStatus sets the editing mode
 * that later clicks read.
 */
#include "shell/bars/uControlManager.h"

#include "shell/app/uAppParams.h"
#include "shell/bars/uButtonBarLayout.h"
#include "shell/app/uKoxUtils.h"
#include "shell/modules/uModuleManager.h"

#include <QDate>

namespace shell {

TControlManager::TControlManager() = default;

TControlManager::~TControlManager() = default;

void TControlManager::SetRightString(const QString& rights) {
    FRightString = rights;
    // Entries are guarded pointers and may be null once a parent has deleted a button, hence the
    // null checks here and below.
    for (TImageButtonEx* button : FItems)
        if (button && button->ObjectRef()) {
            button->SetHasRight(button->ObjectRef()->CheckRight(FRightString));
            // The overlay of a module without right must not stay stale on screen.
            button->update();
        }
}

void TControlManager::LoadControls() { DoLoadControls(); }

void TControlManager::ClearControls() { DoClearControls(); }

void TControlManager::RefreshPositions() {}

bool TControlManager::CanAddControl(int) { return true; }

void TControlManager::ControlsLoaded() {}

void TControlManager::GetModuleList(TModuleList&) {}

void TControlManager::LoadButtonPictures(const QString&, TImageButtonEx*) {}

void TControlManager::InitButton(TImageButtonEx*) {}

QString TControlManager::PictureNameOf(const TModuleItem& item) const { return item.BmpFile(); }

void TControlManager::DoLoadControls() {
    TModuleList list;
    GetModuleList(list);
    for (int i = 0; i < list.size(); ++i) {
        // A refusal ends loading at once: the remaining modules get no button and ControlsLoaded
        // is not called.
        if (!CanAddControl(i))
            return;
        TModuleItem* item = list[i].second;
        // An entry without a module item still gets a button, with an empty picture name. With no
        // ObjectRef, its clicks do nothing.
        TImageButtonEx* button = CreateButton(list[i].first, item ? PictureNameOf(*item) : QString());
        if (!button)
            continue;
        PrepareButton(button, item);
        FItems << button;
    }
    ControlsLoaded();
}

void TControlManager::DoClearControls() {
    for (TImageButtonEx* button : FItems)
        FreeButton(button);
    FItems.clear();
}

TImageButtonEx* TControlManager::CreateButton(const QString& caption, const QString& pictureName) {
    // The parent's font, as every child keeps it until it is given its own.
    auto* button = new TImageButtonEx(FParent);
    button->show();
    button->raise();
    button->SetCaption(caption);
    button->setCursor(Qt::PointingHandCursor);
    button->SetDisableGray(true);
    try {
        LoadButtonPictures(pictureName, button);
        InitButton(button);
        // Runs last, so the size comes from the back picture that LoadButtonPictures set.
        button->DrawPicture();
    } catch (const std::exception& e) {
        // One module without its picture is left out; the rest of the bar comes up.
        delete button;
        LogError(QLatin1String(CreateButtonErrorPrefix), caption + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
    return button;
}

void TControlManager::PrepareButton(TImageButtonEx* button, TModuleItem* item) {
    if (item) {
        button->SetIsNew(ShowsNewBadge(item->IsNew(), item->NewTimeout(), QDate::currentDate()));
        button->setToolTip(item->Hint());
        button->SetHasRight(item->CheckRight(AppParams.Rights));
    }
    button->SetObjectRef(item);
    // The guard drops clicks for a button that is already gone. Using the manager as the context
    // ends the connection when the manager is destroyed.
    QPointer<TImageButtonEx> guarded(button);
    connect(button, &TImageButtonEx::OnClick, this, [this, guarded] {
        if (guarded)
            ControlClick(guarded);
    });
}

void TControlManager::ControlClick(TImageButtonEx* button) {
    TModuleItem* item = button->ObjectRef();
    if (!item)
        return;
    // WA_ForceDisabled is set only when this button itself is disabled, so a disabled parent does
    // not block the click. The editing status is the manager's, and the right is tested against
    // AppParams.Rights at click time.
    const TControlClickAction action = ControlClickAction(!button->testAttribute(Qt::WA_ForceDisabled), FStatus,
                                                          button->ModifyType(), item->CheckRight(AppParams.Rights));
    switch (action) {
    case TControlClickAction::ModifyAdd:
    case TControlClickAction::ModifyRemove:
        if (OnModifyClick)
            OnModifyClick(item, action == TControlClickAction::ModifyAdd);
        break;
    case TControlClickAction::ModuleClick:
        if (OnModuleClick)
            OnModuleClick(button, item);
        break;
    case TControlClickAction::None: break;
    }
}

void TControlManager::FreeButton(TImageButtonEx* button) {
    if (!button)
        return;
    // The click that asked for this may still be running inside the button.
    button->hide();
    // Removes every connection from the button's signals, so no click reaches the manager after
    // the button is freed.
    button->disconnect();
    button->deleteLater();
}

bool TControlManager::CheckControlExist(const QString& AModuleID, TImageButtonEx*& AButton) const {
    for (TImageButtonEx* button : FItems)
        if (button && button->ObjectRef() && button->ObjectRef()->ModuleID() == AModuleID) {
            AButton = button;
            return true;
        }
    AButton = nullptr;
    return false;
}

void TControlManager::DeleteControl(const QString& AModuleID) {
    // Searches from the end and removes only the first match it meets, which is the module's last
    // button.
    for (int i = int(FItems.size()) - 1; i >= 0; --i) {
        TImageButtonEx* button = FItems[i];
        if (button && button->ObjectRef() && button->ObjectRef()->ModuleID() == AModuleID) {
            FItems.removeAt(i);
            FreeButton(button);
            return;
        }
    }
}

void TControlManager::VisibleControl(const QString& AModuleID, bool AVisible) {
    TImageButtonEx* button = nullptr;
    if (CheckControlExist(AModuleID, button))
        button->setVisible(AVisible);
    RefreshPositions();
}

void TControlManager::EnableControl(const QString& AModuleID, bool AEnable) {
    TImageButtonEx* button = nullptr;
    if (!CheckControlExist(AModuleID, button))
        return;
    button->setEnabled(AEnable);
    button->SetModifyType(AEnable ? mtAdd : mtSelected);
}

void TControlManager::ChangeStatus(TButtonStatus AStatus, TModifyType AModifyType) {
    FStatus = AStatus;
    FModifyType = AModifyType;
    for (TImageButtonEx* button : FItems) {
        if (!button)
            continue;
        button->SetStatus(AStatus);
        button->SetModifyType(AModifyType);
        // Every button is enabled again here, which undoes EnableControl's disabling and its
        // overlay choice.
        button->setEnabled(true);
    }
}

}  // namespace shell
