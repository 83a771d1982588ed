#pragma once
// The base of VemoBrowser's window: no system frame, round corners and a
// one-pixel outline, its own gradient title bar with icon, title and the
// minimise and close buttons, dragging by the title, resizing by the edges
// while allowed, and the three messages through which a page's automation
// object asks the window to resize, to report a time-out and to open a URL.
#include "Units/VemoWebHost_TLB_Impl.h"
#include "Units/VemoWindowTrack.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;

namespace browser {

class TVemoImageBtn;

class TFmBidBase : public QWidget, public units::IWebHostOwner {
    Q_OBJECT
public:
    explicit TFmBidBase(QWidget* parent = nullptr);
    ~TFmBidBase() override;

    bool CanReSize() const { return FCanReSize; }
    void SetCanReSize(bool value) { FCanReSize = value; }

    // The page's messages; only the three of the form base act.
    void WebMessage(units::TWebMessage& message) override;

    // The window's answer to a point of its own surface (window coordinates).
    int HitTest(QPoint point) const;
    QRegion WindowRegion() const;

    void btnSysCloseClick();
    void btnSysMinClick();

protected:
    virtual void DoTimeOut() {}
    virtual void DoOpenBrowse(const QString& /*url*/, int /*autoLogin*/) {}
    virtual void RepositionControls();

    // The title label's caption; the window caption follows it.
    void SetTitleText(const QString& text);

    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* pnlTitle = nullptr;
    QWidget* imgHead = nullptr;
    QLabel* imgIcon = nullptr;
    QLabel* lblTitle = nullptr;
    TVemoImageBtn* btnSysMin = nullptr;
    TVemoImageBtn* btnSysClose = nullptr;
    bool FCanReSize = true;

private:
    void ApplyFormStyle(const units::TFormSetting& setting);
    void SetRoundRegion();
    void LayoutTitle();

    units::TWindowTrack FTrack;
};

}  // namespace browser
