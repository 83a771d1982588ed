#pragma once
// Where the entries of the two function lists go, and which title-list
// modules the more-functions list shows; worked out without widgets.
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace shell {

// The all-functions list: group titles with a separator line, the group's
// entries in rows that wrap before the right margin.
class TAllFuncsLayout {
public:
    explicit TAllFuncsLayout(int windowWidth) : FWindowWidth(windowWidth) {}

    // Top of the next group title.
    int GroupTitleTop() const;
    static int SeparatorTop(int titleTop, int titleHeight) { return titleTop + titleHeight + 3; }
    int SeparatorWidth() const { return FWindowWidth - 40; }
    static constexpr int TitleLeft = 20;

    // Where the last group title's separator went.
    void TitlePlaced(int separatorTop) { FTitleBottom = separatorTop + 1; }
    // Place of an entry of that size; index: among the visible modules of its group.
    QPoint NextItemPos(int index, QSize entry);
    // 30 below the last row, and low enough for a last group without entries.
    int WindowHeight() const;

    QPoint CurrPos() const { return FCurrPos; }
    QSize ItemSize() const { return QSize(FItemWidth, FItemHeight); }

private:
    int FWindowWidth;
    QPoint FCurrPos;
    int FItemWidth = 0;
    int FItemHeight = 0;
    int FTitleBottom = 0;
};

// The more-functions list: one entry per row.
class TMoreFuncsLayout {
public:
    explicit TMoreFuncsLayout(int windowWidth) : FWindowWidth(windowWidth) {}

    int EntryWidth() const { return FWindowWidth - 10; }
    QPoint NextItemPos(int entryHeight);
    int WindowHeight() const { return FCurrPos.y() + 25; }

private:
    int FWindowWidth;
    QPoint FCurrPos;
};

// A button of the title bar as the more-functions list sees it.
struct TTitleButtonRef {
    bool Visible = false;
    QString ModuleID;
};

// Whether the module has a visible title button (exact identifier). With no
// button list at all every module counts as shown, so that nothing is listed.
bool IsInTitleBar(const QList<TTitleButtonRef>* buttons, const QString& moduleId);

}  // namespace shell
