#pragma once
// The form base that can be maximised, restored and resized by its edges.
#include "shell/forms/ufmBase.h"

namespace shell {

class TfrmResizeBase : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmResizeBase(QWidget* parent = nullptr);

    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int value);
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int value);
    bool CanChange() const { return FCanResize; }
    void SetCanChange(bool value) { FCanResize = value; }

    // The answer of the form's own surface to a point (client coordinates):
    // a resize zone, HTCLIENT, or HTNOWHERE while maximised or not resizable.
    int WMNCHitTest(QPoint point) const;

    void btnSysMaxClick();
    void btnSysRestoreClick();
    void imgTitleDblClick();

protected:
    void RepositionControls() override;
    void UpdateSysButtons() override;
    void FormShow() override;
    TFrameHit FrameHit() const override;
    void ToggleMaximized();
    void SetMargins(bool on);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    units::TVemoImageBtn* btnSysMax = nullptr;
    units::TVemoImageBtn* btnSysRestore = nullptr;
    int FMinHeight = 0;
    int FMinWidth = 0;
    int FPreLeft = 0;
    int FPreTop = 0;
    QSize FPreSize;  // the size before the maximise, put back with the position
    bool FCanResize = false;

private:
    void FormCreate();
};

}  // namespace shell
