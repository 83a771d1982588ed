#pragma once
// The quick-settings menu of the title bar: the buyer and supplier presets
// and free editing. It exists only while open: losing the focus closes and
// frees it.
#include "shell/popups/uFuncPopupForm.h"

#include <functional>

class QLabel;
class QRadioButton;

namespace shell {

inline constexpr char OptionsTitleText[] = "快速设置";
inline constexpr char OptionsCustomTitleText[] = "自定义设置";
inline constexpr char BuyerOptionText[] = "我是采购商";
inline constexpr char SellerOptionText[] = "我是供应商";
inline constexpr char UserOptionText[] = "  我要自定义设置";
// The tags the main window reads from the clicked control.
inline constexpr int BuyerOptionTag = 1;
inline constexpr int SellerOptionTag = 2;
inline constexpr int UserOptionTag = 99;

// The tag of a control of the menu (property "Tag"), 0 for any other.
int ControlTag(const QWidget* control);

class TfrmOptions : public TFuncPopupForm {
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* owner = nullptr);
    ~TfrmOptions() override;

    std::function<void(QWidget* Sender)> OnOptionClicked;

    QRadioButton* rbBuyer = nullptr;
    QRadioButton* rbSeller = nullptr;
    TFuncEntry* pnlUserOption = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rbRadioBtnClick(QRadioButton* button);
    void pnlUserOptionClick();

    QLabel* RzLabel1 = nullptr;
    QLabel* RzLabel2 = nullptr;
    bool FWasActive = false;
};

// The open menu, or nullptr.
extern TfrmOptions* frmOptions;

}  // namespace shell
