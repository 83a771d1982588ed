#pragma once
// The updater's question box on its own form base.
#include "updater/uDialogLayout.h"
#include "updater/ufmBase.h"

class QLabel;
class QPushButton;

namespace updater {

class TfrmDialog : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmDialog(QWidget* parent = nullptr);

    void SetMessage(const QString& text);
    void SetTitle(const QString& text);
    void SetIcon(TIconType type);
    void SetDlgType(TIconType type);

    QPushButton* OkButton() const { return btnOK; }
    QPushButton* CancelButton() const { return btnCancel; }
    QLabel* MessageLabel() const { return lblMessage; }
    TIconType IconType() const { return FIcon; }

protected:
    void FormShow() override;

private:
    void ButtonLayout(TIconType type);

    QLabel* imgIcon = nullptr;
    QLabel* imgAppIcon = nullptr;
    QLabel* lblMessage = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    TIconType FIcon = itInfo;
};

// The question box: warning icon, OK and Cancel; true only for OK. Cancel,
// Esc and the title's close button answer false.
bool ShowDialog(const QString& message, const QString& title, QWidget* parent = nullptr);

}  // namespace updater
