/*
 * Pure arithmetic for the two button bars and for the click decision, with no widget touched. The
 * title bar is laid out slot by slot from the button widths. The home page is laid out from one
 * button size and the count of each group.
 */
#include "shell/bars/uButtonBarLayout.h"

#include <algorithm>

namespace shell {

namespace {
constexpr int TitleGap = 8;
constexpr int TitleFirstLeft = 10;
// Room kept on the right for the all-functions button.
constexpr int TitleRightMargin = 8 + 10;
constexpr int HomeLeft = 20;
constexpr int HomeTop = 10;
constexpr int GroupHead = 40;
constexpr int CaptionBase = 45;
}  // namespace

TTitleBarLayout LayoutTitleBar(int parentWidth, const QList<int>& buttonWidths) {
    TTitleBarLayout layout;
    int n = 0;
    for (const int width : buttonWidths) {
        ++n;
        TTitleBarSlot slot;
        // Example: widths 60, 60, 60 in a parent 300 wide give lefts 78, 146, 214 and rights 138,
        // 206, 274. The limit is 300 - 60 - 18 = 222, so the third button is hidden,
        // AvailableWidth is 206 and ScrollWidth is 274.
        slot.Left = (width + TitleGap) * n + TitleFirstLeft;
        const int right = slot.Left + width;
        slot.Visible = parentWidth - width - TitleRightMargin > right;
        if (slot.Visible && right > layout.AvailableWidth)
            layout.AvailableWidth = right;
        if (right > layout.AvailableWidth)
            layout.ScrollWidth = right;
        layout.Slots << slot;
    }
    return layout;
}

THomePageLayout::THomePageLayout(int parentWidth, int buttonWidth, int buttonHeight, QList<int> groupCounts)
    : FParentWidth(parentWidth), FButtonWidth(buttonWidth), FButtonHeight(buttonHeight),
      FGroupCounts(std::move(groupCounts)) {}

int THomePageLayout::MaxPerLine() const { return std::max(1, (FParentWidth - HomeLeft) / (FButtonWidth + 1)); }

int THomePageLayout::GroupHeight(int count) const {
    const int n = MaxPerLine();
    // Full rows plus one part row. Example: width 420 and button width 99 give 4 buttons per line,
    // so 6 buttons of height 79 take 80 + 40 + 80 = 200.
    int height = (count / n) * (FButtonHeight + 1) + GroupHead;
    if (count % n != 0)
        height += FButtonHeight + 1;
    return height;
}

int THomePageLayout::GroupsAbove(int group) const {
    int sum = 0;
    // A group index past the end of the list sums only the groups that exist.
    for (int g = 0; g < group && g < FGroupCounts.size(); ++g)
        sum += GroupHeight(FGroupCounts[g]);
    return sum;
}

QPoint THomePageLayout::CalcButtonPos(int group, int index) const {
    const int n = MaxPerLine();
    return QPoint((index % n) * (FButtonWidth + 1) + HomeLeft,
                  HomeTop + GroupsAbove(group) + GroupHead + (index / n) * (FButtonHeight + 1));
}

int THomePageLayout::GroupCaptionTop(int group, int captionHeight) const {
    return CaptionBase - captionHeight + GroupsAbove(group);
}

bool ShowsNewBadge(bool isNew, const QDateTime& newTimeout, const QDate& today) {
    // The timeout is compared with today's midnight, so a timeout at any time today still shows
    // the badge all day.
    return isNew && newTimeout.isValid() && QDateTime(today, QTime(0, 0)) <= newTimeout;
}

TControlClickAction ControlClickAction(bool enabled, TButtonStatus status, TModifyType modifyType, bool hasRight) {
    if (!enabled)
        return TControlClickAction::None;
    if (status == bsModify)
        return modifyType == mtAdd ? TControlClickAction::ModifyAdd : TControlClickAction::ModifyRemove;
    return hasRight ? TControlClickAction::ModuleClick : TControlClickAction::None;
}

}  // namespace shell
