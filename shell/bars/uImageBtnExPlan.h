#pragma once
// What a module button paints, in which order and where, worked out without
// painting; and the grey copy of its main picture.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

namespace shell {

enum TButtonStatus { bsNormal, bsModify };
enum TModifyType { mtNone, mtAdd, mtDelete, mtSelected };

// Pictures of a module button; an empty size stands for a picture without graphic.
struct TImageBtnExPictures {
    QSize Back, Main, New, Add, Del, Selected, NoRight;
};

struct TImageBtnExState {
    QSize Button;
    QString Caption;
    bool FitBack = true;
    bool AutoPosition = true;
    bool HasRight = true;
    bool DisableGray = false;
    bool IsNew = false;
    bool Enabled = true;
    bool MouseIn = false;
    bool MouseDown = false;
    TButtonStatus Status = bsNormal;
    TModifyType ModifyType = mtNone;
    // Positions of the main picture as last drawn; kept while none is drawn.
    QPoint MainPos;
    QPoint NoRightPos;
};

enum TImageBtnExLayer { epBack, epMain, epMainGrey, epNew, epCaption, epAdd, epDel, epSelected, epNoRight };

struct TImageBtnExStep {
    TImageBtnExLayer Layer;
    QPoint At;         // pictures: top left corner
    QRect Rect;        // caption: its rectangle
    bool FontOver = false;
};

struct TImageBtnExPlan {
    QSize Button;      // the size after the paint (FitBack sets it)
    QList<TImageBtnExStep> Steps;
    QPoint MainPos;
    QPoint NoRightPos;
};

TImageBtnExPlan PlanImageBtnEx(const TImageBtnExState& state, const TImageBtnExPictures& pictures);

// Grey of one pixel: Round(0.30 red + 0.59 green + 0.11 blue), halves to even.
std::uint8_t GreyLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace shell
