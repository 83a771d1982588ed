/*
 * Works out, without painting, the ordered layers a module button draws: back, main picture (plain
 * or grey), new badge, caption, one modify overlay and the no-right mark. Each layer comes from
 * the button state and the sizes of its pictures. Along the way it sets the button size and the
 * remembered main-picture positions. GreyLevel turns one pixel into its grey value.
 */
#include "shell/bars/uImageBtnExPlan.h"

namespace shell {

namespace {
// Room for the caption below the main picture.
constexpr int CaptionRoom = 20;
constexpr int CaptionHeight = 23;
constexpr int FixedMainTop = 8;
constexpr int CaptionGap = 5;
constexpr int PressedShift = 2;
constexpr int BadgeShift = 5;

bool Has(QSize s) { return !s.isEmpty(); }
}  // namespace

TImageBtnExPlan PlanImageBtnEx(const TImageBtnExState& s, const TImageBtnExPictures& p) {
    TImageBtnExPlan plan;
    plan.Button = s.Button;
    plan.MainPos = s.MainPos;
    plan.NoRightPos = s.NoRightPos;
    // Without a back picture the plan has no steps, and the size and positions stay as the state
    // gave them.
    if (!Has(p.Back))
        return plan;

    // The back picture plus one row decides the size; for example, a 60x50 back gives a 60x51
    // button.
    if (s.FitBack)
        plan.Button = QSize(p.Back.width(), p.Back.height() + 1);
    const int w = plan.Button.width(), h = plan.Button.height();
    const bool normal = s.Status == bsNormal;
    if (s.MouseIn && s.Enabled && normal)
        plan.Steps << TImageBtnExStep{epBack, QPoint(0, 0), {}};

    const bool pressed = s.MouseDown && normal;
    if (Has(p.Main)) {
        const bool grey = !s.Enabled && !s.DisableGray;
        int x = (w - p.Main.width()) / 2;
        // The picture is centred, leaving caption room below; for example, an 80x80 button with a
        // 48x48 picture gives x=16 and y=(80-48-20)/2=6.
        int y = s.AutoPosition ? (h - p.Main.height() - CaptionRoom) / 2 : FixedMainTop;
        // This is the top-right corner of the unshifted picture, (64,6) in the example, and badges
        // and overlays anchor to it.
        plan.MainPos = QPoint(x + p.Main.width(), y);
        if (pressed) {
            x += PressedShift;
            y += PressedShift;
        }
        // The bottom-left corner of the drawn picture, so it follows a press; (18,56) when pressed
        // in the example.
        plan.NoRightPos = QPoint(x, y + p.Main.height());
        plan.Steps << TImageBtnExStep{grey ? epMainGrey : epMain, QPoint(x, y), {}};
    }

    // Centres a badge on MainPos, then moves it 5 left and 5 down; a 16x16 badge at (64,6) lands
    // at (51,3).
    auto anchored = [&](QSize badge) {
        return QPoint(plan.MainPos.x() - badge.width() / 2 - BadgeShift,
                      plan.MainPos.y() - badge.height() / 2 + BadgeShift);
    };
    if (s.IsNew && normal && Has(p.New)) {
        QPoint at = anchored(p.New);
        if (s.MouseDown)
            at += QPoint(PressedShift, PressedShift);
        plan.Steps << TImageBtnExStep{epNew, at, {}};
    }

    if (!s.Caption.trimmed().isEmpty()) {
        const int mainHeight = Has(p.Main) ? p.Main.height() : 0;
        // With AutoPosition the caption takes the bottom 23 rows, rows 57 to 79 of an 80-high
        // button; otherwise it starts 5 rows below the main picture.
        QRect r = s.AutoPosition ? QRect(QPoint(0, h - CaptionHeight), QPoint(w - 1, h - 1))
                                 : QRect(QPoint(0, mainHeight + plan.MainPos.y() + CaptionGap), QPoint(w - 1, h - 1));
        if (s.MouseDown && s.HasRight && normal)
            r.translate(PressedShift, PressedShift);
        plan.Steps << TImageBtnExStep{epCaption, {}, r, s.MouseIn};
    }

    // Only in modify status, and only the overlay whose type matches ModifyType.
    if (!normal) {
        struct Overlay {
            TModifyType Type;
            TImageBtnExLayer Layer;
            QSize Size;
        };
        const Overlay overlays[] = {{mtAdd, epAdd, p.Add}, {mtDelete, epDel, p.Del}, {mtSelected, epSelected, p.Selected}};
        for (const Overlay& o : overlays)
            if (o.Type == s.ModifyType && Has(o.Size))
                plan.Steps << TImageBtnExStep{o.Layer, anchored(o.Size), {}};
    }

    // The mark's bottom edge sits on NoRightPos, which is the state's own value when no main
    // picture was drawn.
    if (!s.HasRight && Has(p.NoRight) && s.Enabled && normal)
        plan.Steps << TImageBtnExStep{epNoRight, QPoint(plan.NoRightPos.x(), plan.NoRightPos.y() - p.NoRight.height()), {}};
    return plan;
}

std::uint8_t GreyLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // In hundredths, so that halves are exact and round to even.
    const int scaled = 30 * red + 59 * green + 11 * blue;
    int v = scaled / 100;
    const int rest = scaled % 100;
    // Weights sum to 100, so 255 stays 255; (5,0,0) gives 150 and rounds up to 2, while (1,0,20)
    // gives 250 and stays 2.
    if (rest > 50 || (rest == 50 && (v % 2) == 1))
        ++v;
    return static_cast<std::uint8_t>(v);
}

}  // namespace shell
