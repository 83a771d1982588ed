/*
 * Builds the title bar's module buttons from the user's title list, using each module's title
 * bitmap and a white caption. AddButton appends one hidden button per new module. RefreshPositions
 * places every button with LayoutTitleBar while the parent's painting is suspended, and keeps the
 * layout's available and scroll widths. LoadModuleButtonPictures loads the pictures shared by both
 * bars.
 */
#include "shell/bars/uTitleButtonManager.h"

#include "shell/bars/uButtonBarLayout.h"
#include "shell/modules/uModuleManager.h"
#include "shell/config/uResManager.h"
#include "shell/bars/uUpdateLock.h"

namespace shell {

namespace {
constexpr char TitleBack[] = "BUTTON_TITLE_BACK";
constexpr char TitleNoRight[] = "TITLE_NO_RIGHT";
constexpr char NewBadge[] = "BUTTON_NEW";
constexpr char AddOverlay[] = "BUTTON_ADD";
constexpr char DelOverlay[] = "BUTTON_DEL";

QImage Picture(const QString& name) {
    QImage picture;
    // Errors from GetResPicture are not caught here, so a missing picture stops
    // LoadModuleButtonPictures.
    GetResPicture(name, picture);
    return picture;
}
}  // namespace

void LoadModuleButtonPictures(TImageButtonEx* button, const QString& main, const QString& back,
                              const QString& noRight) {
    button->SetPictureMain(Picture(main));
    button->SetPictureBack(Picture(back));
    button->SetPictureNew(Picture(QLatin1String(NewBadge)));
    button->SetPictureAdd(Picture(QLatin1String(AddOverlay)));
    button->SetPictureDel(Picture(QLatin1String(DelOverlay)));
    button->SetPictureNoRight(Picture(noRight));
}

TTitleButtonsManager::TTitleButtonsManager() = default;

QString TTitleButtonsManager::PictureNameOf(const TModuleItem& item) const { return item.TitleBmpFile(); }

void TTitleButtonsManager::GetModuleList(TModuleList& list) {
    list.clear();
    for (const auto& [id, index] : TitleList()) {
        Q_UNUSED(index);
        // Title entries whose module is not registered are left out.
        if (TModuleItem* item = ModuleManager().GetModule(id))
            list << qMakePair(item->DisplayName(), item);
    }
}

void TTitleButtonsManager::LoadButtonPictures(const QString& pictureName, TImageButtonEx* button) {
    units::TFont font = button->Font();
    font.Color = Qt::white;
    button->SetFont(font);
    button->SetFontOver(button->Font());
    LoadModuleButtonPictures(button, pictureName, QLatin1String(TitleBack), QLatin1String(TitleNoRight));
}

void TTitleButtonsManager::AddButton(const QString& AModuleID) {
    TImageButtonEx* existing = nullptr;
    // A module that already has a button is ignored, so calling this twice adds one button.
    if (CheckControlExist(AModuleID, existing))
        return;
    TModuleItem* item = ModuleManager().GetModule(AModuleID);
    if (!item)
        return;
    TImageButtonEx* button = CreateButton(item->DisplayName(), item->TitleBmpFile());
    if (!button)
        return;
    PrepareButton(button, item);
    // The new button takes the bar's current status and modify type, so it matches the buttons
    // already there.
    button->SetStatus(FStatus);
    button->SetModifyType(FModifyType);
    button->hide();
    FItems << button;
}

void TTitleButtonsManager::RefreshPositions() {
    if (!FParent)
        return;
    // Painting of the bar stays off until this function returns; a lock already held by a caller
    // just nests.
    TWindowUpdateLock lock(FParent);
    QList<TImageButtonEx*> buttons;
    QList<int> widths;
    // Null entries are skipped, keeping buttons and widths index-aligned with layout.Slots.
    for (TImageButtonEx* button : FItems)
        if (button) {
            buttons << button;
            widths << button->width();
        }
    const TTitleBarLayout layout = LayoutTitleBar(FParent->width(), widths);
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->move(layout.Slots[i].Left, TitleButtonTop);
        // Buttons that do not fit are hidden by the layout rather than moved off the bar.
        buttons[i]->setVisible(layout.Slots[i].Visible);
    }
    FAvailableWidth = layout.AvailableWidth;
    FScrollWidth = layout.ScrollWidth;
}

}  // namespace shell
