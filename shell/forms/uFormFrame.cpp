/*
 * Computes the frame geometry of a form base from its size and TFrameMetrics, without touching any
 * widget. LayoutFrame places the title, side strips, content and bottom panels, and FrameHitTest
 * reruns that layout to classify a point. It reads the title-bar buttons from a TSysButtons that
 * UpdateSysButtons and RepositionSysButtons have filled. No state is kept between calls.
 */
#include "shell/forms/uFormFrame.h"

namespace shell {

// With the default metrics, a 686x395 form gives Title (1,0,684,36), Left (1,36,3,358), Right
// (682,36,3,358), BaseClient (4,36,678,358), Client (4,39,678,352) and Bottom (4,391,678,3).
TFrameRects LayoutFrame(QSize form, const TFrameMetrics& m) {
    const int w = form.width(), h = form.height();
    TFrameRects r;
    const int titleMargin = m.TitleMargins ? 1 : 0;
    r.Title = QRect(titleMargin, 0, w - 2 * titleMargin, m.TitleHeight);
    r.TopLine = QRect(r.Title.left(), 0, r.Title.width(), m.TopLine);
    r.Gradient = QRect(r.Title.left(), m.TopLine, r.Title.width(), m.TitleHeight - m.TopLine);

    // The left strip and the content keep their margins in every state.
    const int below = m.TitleHeight;
    r.Left = QRect(1, below, m.StripWidth, h - below - 1);
    const int rightMargin = m.RightMargins ? 1 : 0;
    r.Right = QRect(w - rightMargin - m.StripWidth, below, m.StripWidth, h - below - rightMargin);
    const int baseLeft = r.Left.left() + m.StripWidth;
    r.BaseClient = QRect(baseLeft, below, r.Right.left() - baseLeft, h - below - 1);

    const QRect& base = r.BaseClient;
    r.ClientTop = QRect(base.left(), base.top(), base.width(), m.ClientTopHeight);
    r.Bottom = QRect(base.left(), base.top() + base.height() - m.BottomHeight, base.width(), m.BottomHeight);
    r.Client = QRect(base.left(), base.top() + m.ClientTopHeight, base.width(),
                     base.height() - m.ClientTopHeight - m.BottomHeight);
    return r;
}

void UpdateSysButtons(TSysButtons& b, TBorderIcons icons, bool hasMaximize) {
    b.Close.Visible = (icons & biSystemMenu) != 0;
    b.Min.Visible = (icons & biMinimize) != 0;
    if (hasMaximize)
        b.Max.Visible = (icons & biMaximize) != 0;
}

void RepositionSysButtons(TSysButtons& b, int titleWidth, bool hasMaximize) {
    // Close is placed at the right edge whether or not it is visible. With a title 684 wide and
    // 25-pixel buttons, Close goes to 659 and Min to 635. With a maximise button, Max and Restore
    // share 635 and Min moves to 611.
    b.Close.Left = titleWidth - b.Close.Width;
    b.Min.Left = b.Close.Left - b.Min.Width + 1;
    if (!hasMaximize || (!b.Max.Visible && !b.Restore.Visible))
        return;
    b.Max.Left = b.Close.Left - b.Max.Width + 1;
    b.Restore.Left = b.Max.Left;
    b.Min.Left = b.Max.Left - b.Min.Width + 1;
}

// Points are tried in order: the gradient with its buttons, the bottom strip, the panels, and last
// the margin pixels, which resize only with ResizeHandler and CanResize set and the form not
// maximised.
int FrameHitTest(const TFrameHit& f, QPoint p) {
    if (!QRect(QPoint(0, 0), f.Form).contains(p))
        return HTNOWHERE;
    const TFrameRects r = LayoutFrame(f.Form, f.Metrics);
    if (r.Gradient.contains(p)) {
        // Buttons lie on the title picture; the one added last is on top.
        const QPoint at = p - r.Gradient.topLeft();
        struct Button {
            const TSysButton& B;
            int Code;
        };
        const Button buttons[] = {{f.Buttons.Restore, HTMAXBUTTON},
                                  {f.Buttons.Max, HTMAXBUTTON},
                                  {f.Buttons.Min, HTMINBUTTON},
                                  {f.Buttons.Close, HTCLOSE}};
        for (const Button& b : buttons)
            if (b.B.Visible && QRect(b.B.Left, SysButtonTop, b.B.Width, SysButtonHeight).contains(at))
                return b.Code;
        return HTCAPTION;
    }
    // The bottom strip drags the window like the title.
    if (r.Bottom.contains(p))
        return HTCAPTION;
    for (const QRect& panel : {r.TopLine, r.Left, r.Right, r.ClientTop, r.Client})
        if (panel.contains(p))
            return HTCLIENT;
    if (r.BaseClient.contains(p))
        return HTCLIENT;
    // The form's own surface: the one-pixel margins between the panels.
    if (!f.ResizeHandler)
        return HTCLIENT;
    if (f.Maximized || !f.CanResize)
        return HTNOWHERE;
    return units::ResizeHitTest(f.Form, p, ResizeBand, HTCLIENT);
}

QRect RegionBounds(QSize form) { return QRect(0, 0, form.width() + 1, form.height() + 2); }

TToggleMaximized ToggleMaximizedSteps(bool normalNow, bool maximizedNow, TBorderIcons icons) {
    TToggleMaximized t;
    // From normal, Restore is false (save and maximise) and the restore button shows if biMaximize
    // is set. From any other state, Restore is true and the maximise button shows instead. Margins
    // come back only when leaving the maximised state.
    t.Margins = maximizedNow;
    t.Restore = !normalNow;
    const bool hasMax = (icons & biMaximize) != 0;
    t.MaxVisible = t.Restore && hasMax;
    t.RestoreVisible = !t.MaxVisible && hasMax;
    return t;
}

}  // namespace shell
