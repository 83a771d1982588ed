#pragma once
// The pop-up list of the user's title-bar functions that did not fit into
// the title bar, dropped down from the "more" button.
#include "shell/bars/uControlManager.h"
#include "shell/popups/uFuncPopupForm.h"

#include <QList>
#include <memory>

namespace shell {

class IConfig;
class TModuleItem;
class TTitleButtonsManager;

class TfrmMoreFuncs : public TFuncPopupForm {
    Q_OBJECT
public:
    explicit TfrmMoreFuncs(QWidget* owner = nullptr);
    ~TfrmMoreFuncs() override;

    std::shared_ptr<IConfig> Config() const { return FConfig; }
    void SetConfig(std::shared_ptr<IConfig> config) { FConfig = std::move(config); }
    TModuleButtonClickEvent OnModuleClick;

    // Lists the visible title-list modules that have no visible title
    // button; without a manager nothing. Returns the number of entries.
    int RefreshModuleList(const TTitleButtonsManager* TitleButtons);
    QList<TFuncEntry*> Entries() const;

private:
    void ClearItems();
    void ItemClick(TFuncEntry* entry);

    std::shared_ptr<IConfig> FConfig;
};

extern TfrmMoreFuncs* frmMoreFuncs;

}  // namespace shell
