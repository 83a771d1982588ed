#pragma once
// The base of Kox's windows: no system frame, a window region with rounded
// corners and a one-pixel outline, an own title bar that drags the window,
// and the close and minimise buttons.
#include "Units/VemoWindowTrack.h"
#include "shell/forms/uFormFrame.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>

namespace units { class TVemoImageBtn; }

namespace shell {

class TShadowLabel;

class TfrmBase : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBase(QWidget* parent = nullptr);
    ~TfrmBase() override;

    int RoundRate() const { return FRoundRate; }
    void SetRoundRate(int value);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& color);
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool value) { FAnimate = value; }
    QColor ClientColor() const { return FClientColor; }
    void SetClientColor(const QColor& color);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons icons);

    // What a point of the window (form coordinates) hits: a title-bar
    // button, the drag area, a panel or the form's own surface.
    int HitTest(QPoint point) const;
    // The rounded region the window is cut to.
    QRegion WindowRegion() const;

    // The close and minimise buttons, as a user would click them.
    void btnSysCloseClick();
    void btnSysMinClick();

protected:
    virtual void RepositionControls();
    virtual void UpdateSysButtons();
    virtual void FormShow();
    // Places the panels from FMetrics; derived windows place their own after.
    virtual void LayoutPanels();
    virtual TFrameHit FrameHit() const;

    // Mouse-down on the title (or another handle) moves the window with the mouse.
    void TitleMouseDown(QPoint globalPos);
    // Handles that drag the window; a double click on one calls `onDoubleClick`.
    void AddTitleHandle(QWidget* handle, std::function<void()> onDoubleClick = {});
    // Follows the mouse with the window's edge (resize) or the whole window
    // (HTCAPTION) until the button is released.
    void BeginTrack(int hitCode, QPoint globalPos);
    bool Tracking() const { return FTrack.Active(); }
    void TrackMove(QPoint globalPos);
    void EndTrack();
    TSysButtons SysButtons() const;
    void ApplySysButtons(const TSysButtons& buttons);
    units::TVemoImageBtn* MakeSysButton(const QString& name, const QString& picture);

    void SetRoundRegion();
    void DrawFrame(QPainter& canvas);

    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* pnlLeft = nullptr;
    QWidget* pnlRight = nullptr;
    QWidget* pnlClient = nullptr;
    QWidget* pnlClientTop = nullptr;
    QWidget* pnlTitle = nullptr;
    units::TVemoImageBtn* btnSysClose = nullptr;
    units::TVemoImageBtn* btnSysMin = nullptr;
    QWidget* pnlBaseClient = nullptr;
    QWidget* pnlBottom = nullptr;
    QWidget* pnl1 = nullptr;
    QWidget* pnl2 = nullptr;
    QWidget* pnlGradient = nullptr;
    TShadowLabel* lblTitle = nullptr;

    int FRoundRate = 3;
    QColor FBorderColor;
    QColor FClientColor;
    bool FAnimate = false;
    QString FCaption;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize;
    TFrameMetrics FMetrics;

private:
    void FormCreate();
    void Fade(bool in, std::function<void()> done);

    units::TWindowTrack FTrack;
    QHash<QObject*, std::function<void()>> FTitleHandles;
    bool FShownOnce = false;
};

// A plain panel of one colour.
QWidget* MakePanel(QWidget* parent, const QString& name, const QColor& color);

}  // namespace shell
