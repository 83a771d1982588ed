#include "shell/forms/ufmResizeBase.h"

#include "Units/VemoImageBtn.h"

#include <QMouseEvent>
#include <QScreen>

namespace shell {

namespace {
bool IsResizeCode(int code) { return code >= HTLEFT && code <= HTBOTTOMRIGHT; }

TSysButtons WithMaxButtons(TSysButtons b, const units::TVemoImageBtn* max, const units::TVemoImageBtn* restore) {
    b.Max = {max->width(), !max->isHidden(), max->x()};
    b.Restore = {restore->width(), !restore->isHidden(), restore->x()};
    return b;
}
}  // namespace

TfrmResizeBase::TfrmResizeBase(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmResizeBase"));
    btnSysMax = MakeSysButton(QStringLiteral("btnSysMax"), QStringLiteral("SYS_MAX"));
    btnSysRestore = MakeSysButton(QStringLiteral("btnSysRestore"), QStringLiteral("SYS_RESTORE"));
    btnSysRestore->hide();
    connect(btnSysMax, &units::TVemoImageBtn::OnClick, this, &TfrmResizeBase::btnSysMaxClick);
    connect(btnSysRestore, &units::TVemoImageBtn::OnClick, this, &TfrmResizeBase::btnSysRestoreClick);
    FBorderIcons |= biMaximize;
    // The edges are found by moving over them, as the system frame would;
    // the panels keep the arrow instead of the form's resize cursor.
    setMouseTracking(true);
    for (QWidget* panel : {pnlTitle, pnlLeft, pnlRight, pnlBaseClient})
        panel->setCursor(Qt::ArrowCursor);
    FormCreate();
    LayoutPanels();
}

void TfrmResizeBase::FormCreate() {
    SetMinHeight(200);
    SetMinWidth(300);
    FCanResize = true;
}

void TfrmResizeBase::SetMinHeight(int value) {
    FMinHeight = value;
    setMinimumHeight(value);
}

void TfrmResizeBase::SetMinWidth(int value) {
    FMinWidth = value;
    setMinimumWidth(value);
}

void TfrmResizeBase::SetMargins(bool on) {
    FMetrics.TitleMargins = on;
    FMetrics.RightMargins = on;
    LayoutPanels();
}

void TfrmResizeBase::FormShow() {
    TfrmBase::FormShow();
    SetMargins(true);
    RepositionControls();
}

void TfrmResizeBase::RepositionControls() {
    TfrmBase::RepositionControls();
    TSysButtons b = WithMaxButtons(SysButtons(), btnSysMax, btnSysRestore);
    RepositionSysButtons(b, pnlTitle->width(), true);
    ApplySysButtons(b);
    btnSysMax->move(b.Max.Left, SysButtonTop);
    btnSysRestore->move(b.Restore.Left, SysButtonTop);
}

void TfrmResizeBase::UpdateSysButtons() {
    TfrmBase::UpdateSysButtons();
    btnSysMax->setVisible((FBorderIcons & biMaximize) != 0);
    btnSysMax->update();
}

TFrameHit TfrmResizeBase::FrameHit() const {
    TFrameHit f = TfrmBase::FrameHit();
    f.Buttons = WithMaxButtons(f.Buttons, btnSysMax, btnSysRestore);
    f.ResizeHandler = true;
    f.CanResize = FCanResize;
    return f;
}

int TfrmResizeBase::WMNCHitTest(QPoint point) const {
    if (isMaximized() || !FCanResize)
        return HTNOWHERE;
    return units::ResizeHitTest(size(), point, ResizeBand, HTCLIENT);
}

void TfrmResizeBase::ToggleMaximized() {
    const auto steps = ToggleMaximizedSteps(windowState() == Qt::WindowNoState, isMaximized(), FBorderIcons);
    SetMargins(steps.Margins);
    if (steps.Restore) {
        // The size too: a window system that leaves the restore to the
        // program would otherwise keep the screen's size at the old place.
        showNormal();
        if (FPreSize.isValid())
            setGeometry(QRect(QPoint(FPreLeft, FPreTop), FPreSize));
        else
            move(FPreLeft, FPreTop);  // maximised by the window system, not here
    } else {
        FPreLeft = x();
        FPreTop = y();
        FPreSize = size();
        // The screen's available area, also where no window manager
        // maximises; one that does gives the same.
        QScreen* on = screen();
        setGeometry(on ? on->availableGeometry() : QRect(QPoint(0, 0), size()));
        showMaximized();
    }
    btnSysMax->setVisible(steps.MaxVisible);
    btnSysRestore->setVisible(steps.RestoreVisible);
    RepositionControls();
}

void TfrmResizeBase::btnSysMaxClick() { ToggleMaximized(); }
void TfrmResizeBase::btnSysRestoreClick() { ToggleMaximized(); }
void TfrmResizeBase::imgTitleDblClick() { ToggleMaximized(); }

// Only the form's own surface, the margins between its panels, answers the
// edges; presses that panels pass on to the form are not its own.
void TfrmResizeBase::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && !childAt(pos)) {
        const int code = WMNCHitTest(pos);
        if (IsResizeCode(code)) {
            BeginTrack(code, event->globalPosition().toPoint());
            return;
        }
    }
    TfrmBase::mousePressEvent(event);
}

void TfrmResizeBase::mouseMoveEvent(QMouseEvent* event) {
    if (Tracking()) {
        TrackMove(event->globalPosition().toPoint());
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!childAt(pos))
        setCursor(units::CursorOfHitTest(WMNCHitTest(pos)));
    TfrmBase::mouseMoveEvent(event);
}

void TfrmResizeBase::mouseReleaseEvent(QMouseEvent* event) {
    if (Tracking()) {
        EndTrack();
        return;
    }
    TfrmBase::mouseReleaseEvent(event);
}

}  // namespace shell
