#pragma once
// The updater's borderless form base: a drawn title strip that drags the
// window, thin side strips, a rounded window region and the close and
// minimise buttons.
#include "Units/VemoWindowTrack.h"

#include <QDialog>
#include <QRegion>

class QLabel;
class QPushButton;

namespace updater {

class TfrmBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBase(QWidget* parent = nullptr);

    // The rounded rectangle (0, 1)-(width + 1, height + 1), 5 x 5 corners.
    QRegion RoundRegion() const;
    QLabel* TitleLabel() const { return lblTitle; }
    QPushButton* CloseButton() const { return btnSysClose; }
    QPushButton* MinButton() const { return btnSysMin; }
    QWidget* ClientPanel() const { return pnlClient; }

    void btnSysCloseClick();
    void btnSysMinClick();

protected:
    void ApplyRoundRegion();
    void RepositionSysButtons();
    virtual void FormShow();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* pnlTitle = nullptr;
    QLabel* imgTitle = nullptr;
    QLabel* lblTitle = nullptr;
    QPushButton* btnSysClose = nullptr;
    QPushButton* btnSysMin = nullptr;
    QWidget* pnlLeft = nullptr;
    QWidget* pnlRight = nullptr;
    QWidget* pnlBottom = nullptr;
    QWidget* pnlClient = nullptr;

private:
    void LayoutPanels();

    units::TWindowTrack FTrack;  // a drag of the title
    bool FCentred = false;
};

}  // namespace updater
