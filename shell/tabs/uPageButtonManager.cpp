/*
 * Keeps the row of page tabs, one for each module item, in FItems order. Add reuses the tab of an
 * item with the same module ID, or makes a new one placed after the others. A new tab gets its
 * signals wired back, its six pictures loaded by resource name, and is then appended. Selecting a
 * tab deselects the others and reports OnChanged. A click on the close box, or a double click
 * elsewhere on a closable tab, goes to RemoveButton. RemoveButton shifts the later tabs, reports
 * OnClosed, passes the selection on and frees the tab later. The PageTab* helpers compute
 * placement, total width and fit from the tabs' geometry.
 */
#include "shell/tabs/uPageButtonManager.h"

#include "shell/app/uKoxUtils.h"
#include "shell/modules/uModuleManager.h"
#include "shell/tabs/uPageButton.h"
#include "shell/tabs/uPageStrip.h"
#include "shell/config/uResManager.h"

#include <QWidget>

namespace shell {

namespace {
constexpr char TabFontName[] = "Arial";
constexpr int TabFontPoints = 9;

struct TTabPicture {
    TPageBtnPics::TIndex Index;
    const char* Name;
};
constexpr TTabPicture TabPictures[] = {
    {TPageBtnPics::piBack, "PAGE_NORMAL"},         {TPageBtnPics::piBackOver, "PAGE_OVER"},
    {TPageBtnPics::piBackSelected, "PAGE_SELECTED"}, {TPageBtnPics::piClose, "CLOSE_NORMAL"},
    {TPageBtnPics::piCloseOver, "CLOSE_OVER"},     {TPageBtnPics::piCloseDown, "CLOSE_DOWN"},
};
}  // namespace

// Normal and hover captions are white, and the selected caption is black.
TPageButtonManager::TPageButtonManager(QWidget* AParent) : FParent(AParent) {
    QFont font{QLatin1String(TabFontName)};
    font.setPointSize(TabFontPoints);
    FFont = FFontOver = units::TFont{font, Qt::white};
    FFontSelected = units::TFont{font, Qt::black};
}

TPageButtonManager::~TPageButtonManager() {
    // Tabs that were already freed read as null through QPointer, and deleting null does nothing.
    for (const QPointer<TPageButton>& button : FItems)
        delete button.data();
}

void TPageButtonManager::SetMargins(int value) {
    if (value == FMargins)
        return;
    FMargins = value;
    Reposition(0);
}

int TPageButtonManager::IndexOf(const TPageButton* button) const {
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i] == button)
            return i;
    return -1;
}

// Tabs are matched by module ID, not by pointer. A tab without Data never matches.
TPageButton* TPageButtonManager::FindButton(const TModuleItem* AItem) const {
    if (!AItem)
        return nullptr;
    for (const QPointer<TPageButton>& button : FItems)
        if (button && button->Data() && button->Data()->ModuleID() == AItem->ModuleID())
            return button;
    return nullptr;
}

QList<QRect> TPageButtonManager::Bounds() const {
    QList<QRect> bounds;
    for (const QPointer<TPageButton>& button : FItems)
        if (button)
            bounds << button->geometry();
    return bounds;
}

TPageButton* TPageButtonManager::Add(TModuleItem* AItem, bool ASelected, bool ACanClose) {
    // Adding an item that already has a tab selects that tab instead of making a second one.
    if (TPageButton* existing = FindButton(AItem)) {
        existing->SetSelected(true);
        return existing;
    }
    auto* button = new TPageButton(FParent);
    try {
        button->SetFont(FFont);
        button->SetFontOver(FFontOver);
        button->SetFontSelected(FFontSelected);
        button->SetShowClose(ACanClose);
        button->CloseAlign = caMiddle;
        // The new tab goes after all live tabs. For example, with margins 4, two tabs 80 and 90
        // wide and a Space of 2, left is 4 + 82 + 92 = 178.
        int left = FMargins;
        for (const QPointer<TPageButton>& b : FItems)
            if (b)
                left += b->width() + Space;
        button->move(left, 0);
        button->show();
        button->raise();
        connect(button, &TPageButton::OnClick, this, [this, button] { ButtonClick(button); });
        connect(button, &TPageButton::OnDblClick, this, [this, button] { ButtonDblClick(button); });
        connect(button, &TPageButton::OnSelected, this, [this, button] { ButtonSelected(button); });
        // Selected before it joins the list: no OnChanged for the new tab.
        button->SetSelected(ASelected);
        // Any closable tab may show its close box, not just the selected one.
        button->SetCloseOnlySelected(false);
        button->SetData(AItem);
        // The six pictures are set in table order, and each one repaints the tab.
        for (const TTabPicture& p : TabPictures) {
            QImage picture;
            GetResPicture(QLatin1String(p.Name), picture);
            button->Pictures().SetPicture(p.Index, picture);
        }
        // The tab is sized from its backgrounds first, and SetCaption then sizes it again for the
        // text.
        button->DrawPicture();
        if (AItem)
            button->SetCaption(AItem->DisplayName());
    } catch (...) {
        // Not in the list: it must not stay behind with the list's handlers.
        delete button;
        throw;
    }
    // The tab joins the list only after all setup has succeeded, and OnPositionChange sees it in
    // the list.
    FItems << button;
    if (OnPositionChange)
        OnPositionChange(this);
    return button;
}

void TPageButtonManager::ButtonSelected(TPageButton* button) {
    // SetSelected(false) emits nothing, so deselecting the others does not come back here.
    for (const QPointer<TPageButton>& other : FItems)
        if (other && other != button && other->Selected())
            other->SetSelected(false);
    const int index = IndexOf(button);
    if (index >= 0 && OnChanged)
        OnChanged(button, index);
}

void TPageButtonManager::ButtonClick(TPageButton* button) {
    bool canClose = true;
    // OnCloseQuery runs on every click, even one away from the close box, and can stop the close
    // by clearing canClose.
    if (OnCloseQuery)
        OnCloseQuery(button, canClose);
    if (!canClose || !button->ClickClose())
        return;
    try {
        RemoveButton(button);
    } catch (...) {
        LogError(QString::fromUtf8(PageClickErrorText), QString());
    }
}

void TPageButtonManager::ButtonDblClick(TPageButton* button) {
    // Only closable tabs close on a double click, and not when it lands on the close box, which
    // the single click already handles.
    if (!button->ShowClose() || button->ClickClose())
        return;
    try {
        // The index is taken before removal so the log shows where the tab was.
        const int index = IndexOf(button);
        RemoveButton(button);
        WriteLog(QLatin1String(PageDblClickedText) + QString::number(index));
    } catch (...) {
        LogError(QString::fromUtf8(PageDblClickErrorText), QString());
    }
}

void TPageButtonManager::RemoveButton(TPageButton* APageButton) {
    const int index = IndexOf(APageButton);
    // A tab that is not (or no longer) in the row has nothing to close.
    if (index < 0)
        return;
    FItems.removeAt(index);
    // Placement restarts from the tab before the gap. For example, removing index 3 repositions
    // from index 2, and removing index 0 repositions from 0.
    Reposition(index > 0 ? index - 1 : 0);
    if (OnClosed)
        OnClosed(APageButton, index);
    // The left neighbour takes the selection. For example, removing index 2 selects the new index
    // 1, while removing index 0 selects the tab that moved into index 0.
    if (APageButton->Selected() && !FItems.isEmpty()) {
        TPageButton* next = FItems.at(index > 0 ? index - 1 : 0);
        if (next)
            next->SetSelected(true);
    }
    // Possibly inside the tab's own click: freed once that has returned.
    APageButton->hide();
    // Once disconnected, any signals the freed tab still raises no longer reach the manager.
    APageButton->disconnect(this);
    APageButton->deleteLater();
}

void TPageButtonManager::Reposition(int from) {
    QList<int> widths, lefts;
    QList<TPageButton*> buttons;
    for (const QPointer<TPageButton>& b : FItems)
        if (b) {
            buttons << b;
            widths << b->width();
            lefts << b->x();
        }
    // PageTabLefts gets the margins, spacing, widths and current lefts of the live tabs, together
    // with the index to start from.
    const QList<int> placed = PageTabLefts(FMargins, Space, widths, lefts, from);
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->x() != placed[i])
            buttons[i]->move(placed[i], buttons[i]->y());
    if (OnPositionChange)
        OnPositionChange(this);
}

void TPageButtonManager::SetCaption(TModuleItem* AItem, const QString& ACaption) {
    TPageButton* button = FindButton(AItem);
    if (!button)
        return;
    button->SetCaption(ACaption);
    // The tabs after it follow its new width instead of overlapping it.
    Reposition(IndexOf(button));
}

// The total width is derived from the rectangles of the live tabs.
int TPageButtonManager::ButtonsWidth() const { return PageTabsWidth(Bounds()); }

bool TPageButtonManager::ButtonsInRect(const QRect& ARect, bool ACalMargins) const {
    // ACalMargins is passed on unchanged and decides whether the margins count toward the fit.
    return PageTabsInRect(ARect, Bounds(), FMargins, ACalMargins);
}

}  // namespace shell
