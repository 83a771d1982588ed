#pragma once
// Geometry of the form bases' own frame: where the panels and the title-bar
// buttons go, what a point of the window hits, the window region and the
// steps of maximising and restoring. No widgets here.
#include "Units/VemoHitTest.h"
#include "Units/VemoRoundRect.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace shell {

// Border icons of a form: which title-bar buttons it asks for.
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;

// Hit-test results, numbered as the window system numbers them.
using units::THitTest;
using enum units::THitTest;

// Width of the bands along the edges that resize the window.
inline constexpr int ResizeBand = 15;

// Sizes of the frame parts of one form base.
struct TFrameMetrics {
    int TitleHeight = 36;
    int TopLine = 0;          // line across the top of the title bar
    int StripWidth = 3;       // side strips below the title
    int ClientTopHeight = 3;  // strip above the content
    int BottomHeight = 3;     // strip below the content
    // The one-pixel margins of the title bar (left and right) and of the
    // right strip (right and below); the window drops them while maximised.
    bool TitleMargins = true;
    bool RightMargins = true;
};

// Rectangles of the frame parts in form coordinates.
struct TFrameRects {
    QRect Title, TopLine, Gradient, Left, Right, BaseClient, ClientTop, Client, Bottom;
};

TFrameRects LayoutFrame(QSize form, const TFrameMetrics& metrics);

struct TSysButton {
    int Width = 25;
    bool Visible = false;
    int Left = 0;
};

// The title-bar buttons; lefts are relative to the title bar, top is SysButtonTop.
struct TSysButtons {
    TSysButton Close, Min, Max, Restore;
};

inline constexpr int SysButtonTop = 1;
inline constexpr int SysButtonHeight = 17;

// Visibility from the border icons; restore is left as it is.
void UpdateSysButtons(TSysButtons& buttons, TBorderIcons icons, bool hasMaximize);
// Right-aligned, each button overlapping its right neighbour by one pixel.
void RepositionSysButtons(TSysButtons& buttons, int titleWidth, bool hasMaximize);

// What one point of a form base hits: its title-bar buttons, the drag
// areas, the panels, or the form's own surface between them.
struct TFrameHit {
    QSize Form;
    TFrameMetrics Metrics;
    TSysButtons Buttons;
    bool ResizeHandler = false;  // the resizable bases answer their edges
    bool CanResize = false;
    bool Maximized = false;
};

int FrameHitTest(const TFrameHit& frame, QPoint point);

using units::RoundRectSpans;

// The window region of a form of that size: it reaches one pixel beyond the
// right edge and two below the bottom.
QRect RegionBounds(QSize form);

// One toggle between maximised and normal.
struct TToggleMaximized {
    bool Margins = false;        // the one-pixel margins switched on
    bool Restore = false;        // back to normal at the saved position, else save and maximise
    bool MaxVisible = false;
    bool RestoreVisible = false;
};

TToggleMaximized ToggleMaximizedSteps(bool normalNow, bool maximizedNow, TBorderIcons icons);

using units::ResizedGeometry;

}  // namespace shell
