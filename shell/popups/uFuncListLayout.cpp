/*
 * Computes positions with a running cursor, FCurrPos, so calls must come in display order. A null
 * cursor marks the very first entry.
 */
#include "shell/popups/uFuncListLayout.h"

namespace shell {

namespace {
constexpr QPoint FirstEntry(18, 35);
constexpr int RowLeft = 18;
constexpr int Gap = 5;
constexpr int GroupGap = 30;
constexpr QPoint FirstMoreEntry(5, 5);
}  // namespace

int TAllFuncsLayout::GroupTitleTop() const {
    int top = FCurrPos.y() + FItemHeight + 10;
    // Only before any entry is placed is y zero; the first title then sits at 0 + 0 + 10 + 5 = 15.
    if (FCurrPos.y() == 0)
        top += 5;
    return top;
}

int TAllFuncsLayout::WindowHeight() const {
    const int rows = FCurrPos.y() + GroupGap;
    const int title = FTitleBottom + 10;
    return rows > title ? rows : title;
}

QPoint TAllFuncsLayout::NextItemPos(int index, QSize entry) {
    // The first entry's size is kept as the size of every entry.
    if (FItemWidth == 0 && FItemHeight == 0) {
        FItemWidth = entry.width();
        FItemHeight = entry.height();
    }
    // A group's first entry starts a new row, GroupGap plus an entry height lower. Other entries
    // wrap once the next right edge would reach the margin: with width 300 and entries 100 wide, x
    // 18 moves to 123, then 228, and 228 + 105 = 333 ≥ 295 wraps.
    if (FCurrPos.isNull())
        FCurrPos = FirstEntry;
    else if (index == 0)
        FCurrPos = QPoint(RowLeft, FCurrPos.y() + GroupGap + entry.height());
    else if (FCurrPos.x() + entry.width() + Gap >= FWindowWidth - Gap)
        FCurrPos = QPoint(RowLeft, FCurrPos.y() + entry.height() + Gap);
    const QPoint at = FCurrPos;
    FCurrPos.rx() += entry.width() + Gap;
    return at;
}

QPoint TMoreFuncsLayout::NextItemPos(int entryHeight) {
    // Entries stack at x 5 from y 5, each entryHeight plus 5 below the last.
    if (FCurrPos.isNull())
        FCurrPos = FirstMoreEntry;
    else
        FCurrPos = QPoint(FirstMoreEntry.x(), FCurrPos.y() + entryHeight + Gap);
    return FCurrPos;
}

bool IsInTitleBar(const QList<TTitleButtonRef>* buttons, const QString& moduleId) {
    if (!buttons)
        return true;
    for (const TTitleButtonRef& b : *buttons)
        if (b.Visible && b.ModuleID == moduleId)
            return true;
    return false;
}

}  // namespace shell
