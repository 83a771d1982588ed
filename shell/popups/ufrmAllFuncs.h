#pragma once
// The pop-up list of all functions by group, dropped down from the
// all-functions title button. A click on an entry is handed to the main
// window; the list starts nothing itself.
#include "shell/bars/uControlManager.h"
#include "shell/popups/uFuncListLayout.h"
#include "shell/popups/uFuncPopupForm.h"

#include <QList>
#include <memory>

class QLabel;

namespace shell {

class IConfig;
class TModuleItem;

class TfrmAllFuncs : public TFuncPopupForm {
    Q_OBJECT
public:
    explicit TfrmAllFuncs(QWidget* owner = nullptr);

    std::shared_ptr<IConfig> Config() const { return FConfig; }
    void SetConfig(std::shared_ptr<IConfig> config) { FConfig = std::move(config); }
    TModuleButtonClickEvent OnModuleClick;

    // Fills the list from the registries, each entry with the right it has
    // under the current rights document; a second call builds it anew.
    void BuildModuleList();

    QList<TFuncEntry*> Entries() const;
    QList<QLabel*> GroupTitles() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ClearItems();
    void AddGroupTitle(const QString& caption);
    void AddModuleItem(int index, TModuleItem* module);
    void ItemClick(TFuncEntry* entry);

    std::shared_ptr<IConfig> FConfig;
    TAllFuncsLayout FLayout;
};

// The list of the running Kox, made by the main window on first use.
extern TfrmAllFuncs* frmAllFuncs;

// The entry of a module in either function list: caption, identifier, and
// grey without the right under the current rights document.
TFuncEntry* MakeModuleEntry(QWidget* parent, const QString& caption, const TModuleItem& module);
// A module whose entry may start it: found by the entry's identifier, with
// its right; nullptr otherwise.
TModuleItem* ClickableModule(const TFuncEntry& entry);
// A click on an entry of either list: a module it may start closes the list
// and goes to onClick; any other click does nothing.
void ClickModuleEntry(QWidget& list, const TFuncEntry& entry, const TModuleButtonClickEvent& onClick);
// What both lists set up when made: their name, their font and client size,
// and dropping down under the mouse without taking the focus.
void SetUpFunctionList(QWidget& list, const QString& name, QSize clientSize);

}  // namespace shell
