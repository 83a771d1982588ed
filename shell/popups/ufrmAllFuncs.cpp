/*
 * Builds the grouped list of all functions and the helpers that both function lists share.
 * BuildModuleList clears the old entries and resets FLayout. For each group of the group registry
 * it adds a bold title and a one-pixel separator, then one entry for each visible module of that
 * group, each placed by FLayout. FLayout also gives the final window height. Entries carry the
 * "funcEntry" property and titles carry "groupTitle", which lets Entries and GroupTitles tell them
 * apart from the edge panels. A click goes through ClickModuleEntry, which closes the list before
 * handing the module to OnModuleClick.
 */
#include "shell/popups/ufrmAllFuncs.h"

#include "Units/VemoGraphics.h"
#include "shell/app/uAppParams.h"
#include "shell/config/uConfig.h"
#include "shell/modules/uModuleManager.h"
#include "shell/forms/ufmBase.h"

#include <QCloseEvent>
#include <QLabel>

namespace shell {

TfrmAllFuncs* frmAllFuncs = nullptr;

namespace {
constexpr QSize AllFuncsClientSize(269, 334);
constexpr std::uint32_t clSeparator = 15063248;
constexpr char ListFontName[] = "宋体";
constexpr int ListFontPoints = 9;
constexpr char EntryProperty[] = "funcEntry";
constexpr char TitleProperty[] = "groupTitle";
}  // namespace

// The Tag is fixed when the list is built: 0 when AppParams.Rights grants the module, -1 when it
// does not. The property marks the label as an entry for Entries.
TFuncEntry* MakeModuleEntry(QWidget* parent, const QString& caption, const TModuleItem& module) {
    auto* entry = new TFuncEntry(caption, parent);
    entry->setProperty(EntryProperty, true);
    entry->ModuleID = module.ModuleID();
    entry->SetTag(module.CheckRight(AppParams.Rights) ? 0 : -1);
    entry->show();
    return entry;
}

// Each click checks three things again: the ID must still resolve to a module, the Tag must not be
// negative, and the right must still hold under AppParams.Rights. The Tag set at build time does
// not decide this on its own.
TModuleItem* ClickableModule(const TFuncEntry& entry) {
    TModuleItem* module = ModuleManager().GetModule(entry.ModuleID);
    if (!module || entry.Tag < 0 || !module->CheckRight(AppParams.Rights))
        return nullptr;
    return module;
}

void ClickModuleEntry(QWidget& list, const TFuncEntry& entry, const TModuleButtonClickEvent& onClick) {
    TModuleItem* module = ClickableModule(entry);
    if (!module)
        return;
    // The list is already closed when onClick runs. The handler gets nullptr as its first argument
    // and the module as its second.
    list.close();
    if (onClick)
        onClick(nullptr, module);
}

void SetUpFunctionList(QWidget& list, const QString& name, QSize clientSize) {
    list.setObjectName(name);
    // Dropped down under the mouse: the main window keeps the focus.
    list.setAttribute(Qt::WA_ShowWithoutActivating);
    // Labels made later inherit this font, and AddGroupTitle and AddModuleItem read it through
    // font() to measure their captions.
    QFont font{QString::fromUtf8(ListFontName)};
    font.setPointSize(ListFontPoints);
    list.setFont(font);
    list.resize(clientSize);
}

// FLayout is given the client width before BuildModuleList runs in the body, because
// BuildModuleList places entries through it.
TfrmAllFuncs::TfrmAllFuncs(QWidget* owner) : TFuncPopupForm(owner, false), FLayout(AllFuncsClientSize.width()) {
    SetUpFunctionList(*this, QStringLiteral("frmAllFuncs"), AllFuncsClientSize);
    BuildModuleList();
}

QList<TFuncEntry*> TfrmAllFuncs::Entries() const {
    QList<TFuncEntry*> entries;
    // Hidden entries are skipped: DeleteEntriesLater hides them, but they stay children until the
    // deferred delete runs, so a rebuild in the same event would otherwise count them twice.
    for (TFuncEntry* e : findChildren<TFuncEntry*>(QString(), Qt::FindDirectChildrenOnly))
        if (e->property(EntryProperty).toBool() && !e->isHidden())
            entries << e;
    return entries;
}

QList<QLabel*> TfrmAllFuncs::GroupTitles() const {
    QList<QLabel*> titles;
    // Only visible labels marked as group titles are counted; plain labels and hidden titles are
    // left out.
    for (QLabel* l : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (l->property(TitleProperty).toBool() && !l->isHidden())
            titles << l;
    return titles;
}

void TfrmAllFuncs::ClearItems() {
    DeleteEntriesLater();
    // A fresh layout starts placement at the top again. Without it, a second build would stack its
    // rows below the old ones.
    FLayout = TAllFuncsLayout(AllFuncsClientSize.width());
}

void TfrmAllFuncs::BuildModuleList() {
    ClearItems();
    // The region is set again after the resize below, because the rounded corners follow the new
    // height.
    SetRoundRegion();
    for (const auto& [groupId, groupName] : GroupManager()) {
        AddGroupTitle(groupName);
        TModuleItems modules;
        ModuleManager().GetModule(groupId, &modules);
        // The index restarts at 0 in each group and counts only visible modules, so NextItemPos
        // gets each entry's place within its group.
        int index = 0;
        for (TModuleItem* module : modules)
            if (module->Visible())
                AddModuleItem(index++, module);
    }
    // Only the height changes; the width stays at the client width.
    resize(width(), FLayout.WindowHeight());
    SetRoundRegion();
    update();
}

void TfrmAllFuncs::AddGroupTitle(const QString& caption) {
    auto* title = new QLabel(caption, this);
    title->setProperty(TitleProperty, true);
    QFont bold = font();
    bold.setBold(true);
    title->setFont(bold);
    title->resize(CaptionSize(bold, caption));
    title->move(TAllFuncsLayout::TitleLeft, FLayout.GroupTitleTop());
    title->show();
    QWidget* separator = MakePanel(this, QStringLiteral("separator"), units::TColorToQColor(clSeparator));
    // The separator is one pixel high. Its top comes from the title's final y and height, so the
    // title must be moved first. TitlePlaced then records the separator's y so the next rows start
    // below it.
    separator->setGeometry(TAllFuncsLayout::TitleLeft, TAllFuncsLayout::SeparatorTop(title->y(), title->height()),
                           FLayout.SeparatorWidth(), 1);
    separator->show();
    FLayout.TitlePlaced(separator->y());
}

void TfrmAllFuncs::AddModuleItem(int index, TModuleItem* module) {
    const QSize text = CaptionSize(font(), module->DisplayName());
    // Each entry gets padding around its caption. For example, a caption 48 wide and 12 high gives
    // an entry of 58 by 17.
    const QSize size(text.width() + 10, text.height() + 5);
    TFuncEntry* entry = MakeModuleEntry(this, module->DisplayName(), *module);
    entry->setAlignment(Qt::AlignCenter);
    entry->setGeometry(QRect(FLayout.NextItemPos(index, size), size));
    connect(entry, &TFuncEntry::Clicked, this, &TfrmAllFuncs::ItemClick);
}

void TfrmAllFuncs::ItemClick(TFuncEntry* entry) { ClickModuleEntry(*this, *entry, OnModuleClick); }

// Only the shared config reference is dropped on close; the entries stay.
void TfrmAllFuncs::closeEvent(QCloseEvent* event) {
    FConfig.reset();
    QWidget::closeEvent(event);
}

}  // namespace shell
