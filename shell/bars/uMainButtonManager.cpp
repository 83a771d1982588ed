/*
 * Builds the home page's module buttons group by group, with a caption label and a separator for
 * each group. GetModuleList walks the groups in GroupManager order and records each non-empty
 * group with its module count in FMainInfo. ControlsLoaded and RefreshPositions both read
 * FMainInfo, so it must be filled first. ControlsLoaded creates one label and one separator per
 * recorded group, matched by index. RefreshPositions places the buttons, labels and separators
 * with THomePageLayout and records the bottom of the lowest row.
 */
#include "shell/bars/uMainButtonManager.h"

#include "shell/bars/uButtonBarLayout.h"
#include "shell/bars/uImage.h"
#include "shell/modules/uModuleManager.h"
#include "shell/config/uResManager.h"
#include "shell/bars/uTitleButtonManager.h"

#include <QLabel>
#include <algorithm>

namespace shell {

namespace {
constexpr char MainBack[] = "BUTTON_MAIN_BACK";
constexpr char MainNoRight[] = "MAIN_NO_RIGHT";
constexpr char Seperator[] = "MAIN_SEPERATOR";
constexpr char CaptionFontName[] = "宋体";
constexpr int CaptionPixels = 14;
constexpr int CaptionLeft = 20;
constexpr int SeperatorHeight = 2;
}  // namespace

TMainButtonManager::TMainButtonManager() = default;

// QPointer turns an object its parent already freed into null, and deleting null does nothing.
TMainButtonManager::~TMainButtonManager() {
    for (auto& [text, label] : FGroupObjs)
        delete label.data();
    for (auto& seperator : FSeperators)
        delete seperator.data();
}

QList<QLabel*> TMainButtonManager::GroupCaptions() const {
    QList<QLabel*> labels;
    for (const auto& [text, label] : FGroupObjs)
        labels << label.data();
    return labels;
}

QList<TImage*> TMainButtonManager::Seperators() const {
    QList<TImage*> images;
    for (const auto& s : FSeperators)
        images << s.data();
    return images;
}

void TMainButtonManager::GetModuleList(TModuleList& list) {
    for (const auto& [groupId, groupName] : GroupManager()) {
        Q_UNUSED(groupName);
        TModuleItems items;
        ModuleManager().GetModule(groupId, &items);
        // An empty group gets no FMainInfo entry, so it gets no caption, no separator and no
        // layout slot.
        if (items.empty())
            continue;
        // The count is every item GetModule returned for the group; it is handed to the layout as
        // that group's size.
        FMainInfo << qMakePair(groupId, int(items.size()));
        for (TModuleItem* item : items)
            list << qMakePair(item->DisplayName(), item);
    }
}

void TMainButtonManager::LoadButtonPictures(const QString& pictureName, TImageButtonEx* button) {
    // Home-page buttons keep their main picture at a fixed top, and their caption is black both
    // normally and under the mouse.
    button->SetAutoPosition(false);
    units::TFont font = button->Font();
    font.Color = Qt::black;
    button->SetFont(font);
    button->SetFontOver(button->Font());
    LoadModuleButtonPictures(button, pictureName, QLatin1String(MainBack), QLatin1String(MainNoRight));
}

void TMainButtonManager::ControlsLoaded() {
    QFont captionFont{QString::fromUtf8(CaptionFontName)};
    captionFont.setPixelSize(CaptionPixels);
    captionFont.setBold(true);
    for (const auto& [groupId, count] : FMainInfo) {
        Q_UNUSED(count);
        const QString* name = GroupManager().ValueOf(groupId);
        // A group id unknown to GroupManager gets an empty caption rather than being skipped, so
        // the indexes stay aligned with FMainInfo.
        const QString text = name ? *name : QString();
        auto* label = new QLabel(text, FParent);
        label->setFont(captionFont);
        label->adjustSize();
        label->show();
        FGroupObjs << qMakePair(text, QPointer<QLabel>(label));

        auto* seperator = new TImage(FParent);
        QImage picture;
        // GetResPicture reports failure by throwing; catching keeps the separator with an empty
        // picture.
        try {
            GetResPicture(QLatin1String(Seperator), picture);
        } catch (const std::exception&) {
            // A missing line leaves the gap between the groups empty.
        }
        seperator->SetPicture(picture);
        seperator->SetStretch(true);
        // A provisional size; RefreshPositions sets the real geometry.
        seperator->resize(FParent ? FParent->width() - 10 : 0, SeperatorHeight);
        seperator->show();
        FSeperators << QPointer<TImage>(seperator);
    }
}

void TMainButtonManager::RefreshPositions() {
    if (!FParent)
        return;
    FButtonPosition = 0;
    // Visible-module counts per group, in FMainInfo order, which is the group order the layout
    // expects.
    QList<int> counts;
    for (const auto& info : FMainInfo)
        counts << info.second;
    // The size comes from the first button laid out, then stays.
    for (const auto& [groupId, count] : FMainInfo) {
        Q_UNUSED(count);
        for (TImageButtonEx* button : FItems)
            if (button && IsShown(button) && button->ObjectRef() && button->ObjectRef()->Visible() &&
                button->ObjectRef()->GroupID() == groupId && (FButtonWidth < 1 || FButtonHeight < 1)) {
                FButtonWidth = button->width();
                FButtonHeight = button->height();
            }
    }
    const THomePageLayout layout(FParent->width(), FButtonWidth, FButtonHeight, counts);
    FMaxPerLine = layout.MaxPerLine();
    for (int g = 0; g < FMainInfo.size(); ++g) {
        // The index counts only the buttons that pass the filter, so hidden modules leave no gap
        // inside a group's rows.
        int i = 0;
        for (TImageButtonEx* button : FItems) {
            if (!button || !IsShown(button) || !button->ObjectRef() || !button->ObjectRef()->Visible() ||
                button->ObjectRef()->GroupID() != FMainInfo[g].first)
                continue;
            const QPoint at = layout.CalcButtonPos(g, i++);
            button->move(at);
            // Tracks the largest top; adding the height below makes it the bottom, for example
            // tops 10 and 90 with height 72 give 162.
            FButtonPosition = std::max(FButtonPosition, at.y());
        }
    }
    FButtonPosition += FButtonHeight;
    for (int j = 0; j < FGroupObjs.size(); ++j) {
        QLabel* label = FGroupObjs[j].second;
        // Labels and separators pair by index; if either is gone, that pair is left where it is.
        TImage* seperator = j < FSeperators.size() ? FSeperators[j].data() : nullptr;
        if (!label || !seperator)
            continue;
        label->move(CaptionLeft, layout.GroupCaptionTop(j, label->height()));
        seperator->setGeometry(0, THomePageLayout::SeparatorTop(label->y()), layout.SeparatorWidth(), SeperatorHeight);
        // The first group has no line above it.
        seperator->setVisible(j != 0);
    }
}

}  // namespace shell
