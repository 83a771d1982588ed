#pragma once
// Where the module buttons of the title bar and of the home page go, and
// what a click on one of them means; worked out without widgets.
#include "shell/bars/uImageBtnExPlan.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPoint>

namespace shell {

inline constexpr int TitleButtonTop = 21;

struct TTitleBarSlot {
    int Left = 0;
    bool Visible = false;
};

struct TTitleBarLayout {
    QList<TTitleBarSlot> Slots;
    int AvailableWidth = 0;  // right edge of the rightmost visible button, 0 when none
    int ScrollWidth = 0;     // right edge of the last hidden button, 0 when all fit
};

// One row after the home button's slot: the n-th button (from 1) at
// (width + 8) * n + 10, shown while it ends clear of the all-functions button.
TTitleBarLayout LayoutTitleBar(int parentWidth, const QList<int>& buttonWidths);

// The home page: groups of buttons in rows under their captions. Buttons
// stand 1 pixel apart, the first column at 20; every group takes 40 pixels
// plus its rows.
class THomePageLayout {
public:
    THomePageLayout(int parentWidth, int buttonWidth, int buttonHeight, QList<int> groupCounts);

    // Buttons per row, at least 1.
    int MaxPerLine() const;
    int GroupHeight(int count) const;
    QPoint CalcButtonPos(int group, int index) const;
    int GroupCaptionTop(int group, int captionHeight) const;
    static int SeparatorTop(int captionTop) { return captionTop - 15; }
    int SeparatorWidth() const { return FParentWidth - 10; }

private:
    int GroupsAbove(int group) const;

    int FParentWidth;
    int FButtonWidth;
    int FButtonHeight;
    QList<int> FGroupCounts;
};

// The new badge shows up to and including the day of the timeout; a null
// timeout shows none.
bool ShowsNewBadge(bool isNew, const QDateTime& newTimeout, const QDate& today);

enum class TControlClickAction { None, ModuleClick, ModifyAdd, ModifyRemove };

// A click on a module button: in the editing mode an add or remove request
// by the button's overlay, else a module start when the user has the right.
TControlClickAction ControlClickAction(bool enabled, TButtonStatus status, TModifyType modifyType, bool hasRight);

}  // namespace shell
