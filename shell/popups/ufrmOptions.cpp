/*
 * Builds the quick-settings menu at fixed positions: a bold heading, the buyer and seller radio
 * buttons, a second heading and the custom-settings entry. Each control carries the "Tag" property
 * that ControlTag reads. A radio click passes the button to OnOptionClicked and leaves the menu
 * open, while the custom entry closes the menu first. WA_DeleteOnClose frees the menu once it
 * closes, and the destructor clears frmOptions only when it still points at this menu.
 */
#include "shell/popups/ufrmOptions.h"

#include <QEvent>
#include <QLabel>
#include <QRadioButton>

namespace shell {

TfrmOptions* frmOptions = nullptr;

namespace {
constexpr QSize OptionsClientSize(131, 121);
constexpr char MenuFontName[] = "Arial";
constexpr int MenuFontPoints = 9;
constexpr char TagProperty[] = "Tag";

QLabel* BoldLabel(QWidget* parent, const char* text, QPoint at) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    QFont bold = parent->font();
    bold.setBold(true);
    label->setFont(bold);
    label->adjustSize();
    label->move(at);
    return label;
}
}  // namespace

// Null gives 0. A control without the property also gives 0, because an invalid QVariant converts
// to 0.
int ControlTag(const QWidget* control) { return control ? control->property(TagProperty).toInt() : 0; }

TfrmOptions::TfrmOptions(QWidget* owner) : TFuncPopupForm(owner, true) {
    setObjectName(QStringLiteral("frmOptions"));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font{QLatin1String(MenuFontName)};
    font.setPointSize(MenuFontPoints);
    setFont(font);
    resize(OptionsClientSize);

    RzLabel1 = BoldLabel(this, OptionsTitleText, {10, 4});
    rbBuyer = new QRadioButton(QString::fromUtf8(BuyerOptionText), this);
    rbBuyer->setProperty(TagProperty, BuyerOptionTag);
    rbBuyer->move(11, 27);
    rbSeller = new QRadioButton(QString::fromUtf8(SellerOptionText), this);
    rbSeller->setProperty(TagProperty, SellerOptionTag);
    rbSeller->move(11, 50);
    RzLabel2 = BoldLabel(this, OptionsCustomTitleText, {10, 73});
    pnlUserOption = new TFuncEntry(QString::fromUtf8(UserOptionText), this);
    pnlUserOption->setProperty(TagProperty, UserOptionTag);
    pnlUserOption->setGeometry(10, 94, 120, 18);
    // adjustSize runs after the text is set. The lambda captures rb, so one slot serves both
    // buttons.
    for (QRadioButton* rb : {rbBuyer, rbSeller}) {
        rb->adjustSize();
        connect(rb, &QRadioButton::clicked, this, [this, rb] { rbRadioBtnClick(rb); });
    }
    connect(pnlUserOption, &TFuncEntry::Clicked, this, [this] { pnlUserOptionClick(); });
    SetRoundRegion();
}

TfrmOptions::~TfrmOptions() {
    if (frmOptions == this)
        frmOptions = nullptr;
}

void TfrmOptions::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // Going away as soon as another window takes the focus.
    if (isActiveWindow())
        FWasActive = true;
    else if (FWasActive)
        close();
}

void TfrmOptions::rbRadioBtnClick(QRadioButton* button) {
    if (OnOptionClicked)
        OnOptionClicked(button);
}

void TfrmOptions::pnlUserOptionClick() {
    // With WA_DeleteOnClose, close defers the delete, so pnlUserOption is still alive when
    // OnOptionClicked reads it.
    close();
    if (OnOptionClicked)
        OnOptionClicked(pnlUserOption);
}

}  // namespace shell
