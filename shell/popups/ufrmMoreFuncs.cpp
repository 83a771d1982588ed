/*
 * Fills the "more" list with the title-list modules that have no shown title button.
 * RefreshModuleList clears the old entries and takes a snapshot of each title button's visibility
 * and module ID. It then walks TitleList in order, skips modules that are missing, invisible or
 * already in the title bar, and stacks one full-width entry for each remaining module through
 * TMoreFuncsLayout. Finally it resizes the window to the layout's height. Clicks go through the
 * shared ClickModuleEntry.
 */
#include "shell/popups/ufrmMoreFuncs.h"

#include "shell/config/uConfig.h"
#include "shell/popups/uFuncListLayout.h"
#include "shell/modules/uModuleManager.h"
#include "shell/bars/uTitleButtonManager.h"
#include "shell/popups/ufrmAllFuncs.h"

namespace shell {

TfrmMoreFuncs* frmMoreFuncs = nullptr;

namespace {
constexpr QSize MoreFuncsClientSize(131, 329);
constexpr char EntryIndent[] = "  ";

QList<TTitleButtonRef> TitleButtonRefs(const TTitleButtonsManager& manager) {
    QList<TTitleButtonRef> refs;
    for (int i = 0; i < manager.Count(); ++i)
        if (TImageButtonEx* b = manager.Items(i))
            refs << TTitleButtonRef{IsShown(b), b->ObjectRef() ? b->ObjectRef()->ModuleID() : QString()};
    return refs;
}
}  // namespace

TfrmMoreFuncs::TfrmMoreFuncs(QWidget* owner) : TFuncPopupForm(owner, false) {
    SetUpFunctionList(*this, QStringLiteral("frmMoreFuncs"), MoreFuncsClientSize);
    SetRoundRegion();
}

TfrmMoreFuncs::~TfrmMoreFuncs() { FConfig.reset(); }

QList<TFuncEntry*> TfrmMoreFuncs::Entries() const {
    QList<TFuncEntry*> entries;
    for (TFuncEntry* e : findChildren<TFuncEntry*>(QString(), Qt::FindDirectChildrenOnly))
        if (!e->isHidden())
            entries << e;
    return entries;
}

void TfrmMoreFuncs::ClearItems() {
    DeleteEntriesLater();
}

int TfrmMoreFuncs::RefreshModuleList(const TTitleButtonsManager* TitleButtons) {
    ClearItems();
    const QList<TTitleButtonRef> refs = TitleButtons ? TitleButtonRefs(*TitleButtons) : QList<TTitleButtonRef>();
    TMoreFuncsLayout layout(MoreFuncsClientSize.width());
    int count = 0;
    for (const auto& [id, index] : TitleList()) {
        Q_UNUSED(index);
        TModuleItem* module = ModuleManager().GetModule(id);
        // Without a manager, IsInTitleBar gets nullptr instead of the empty snapshot.
        if (!module || !module->Visible() || IsInTitleBar(TitleButtons ? &refs : nullptr, id))
            continue;
        const QString caption = QLatin1String(EntryIndent) + module->DisplayName();
        // The two-space indent is part of the caption, so it is measured into the height together
        // with the text, which has 5 added.
        const int height = CaptionSize(font(), caption).height() + 5;
        TFuncEntry* entry = MakeModuleEntry(this, caption, *module);
        entry->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        entry->setGeometry(QRect(layout.NextItemPos(height), QSize(layout.EntryWidth(), height)));
        connect(entry, &TFuncEntry::Clicked, this, &TfrmMoreFuncs::ItemClick);
        ++count;
    }
    resize(width(), layout.WindowHeight());
    SetRoundRegion();
    update();
    // The count covers only the entries made in this pass.
    return count;
}

void TfrmMoreFuncs::ItemClick(TFuncEntry* entry) { ClickModuleEntry(*this, *entry, OnModuleClick); }

}  // namespace shell
