/*
 * Pure arithmetic for the question box: the form's size from its message label, and the buttons'
 * left edges from the form's width.
 */
#include "updater/uDialogLayout.h"

namespace updater {

namespace {
constexpr int MessageRightMargin = 20;
constexpr int MessageBottomSpace = 90;
constexpr int ButtonBottomMargin = 40;
constexpr int ButtonGap = 15;
}  // namespace

TDialogGeometry MessageGeometry(int labelLeft, int labelTop, int labelWidth, int labelHeight, int buttonHeight) {
    const int width = labelLeft + labelWidth + MessageRightMargin;
    const int height = labelTop + labelHeight + MessageBottomSpace;
    return {width, height, height - buttonHeight - ButtonBottomMargin};
}

TDialogButtons DialogButtons(TIconType type, int formWidth, int okWidth, int cancelWidth, int cancelLeft) {
    if (type == itQuestion) {
        // Integer division rounds toward zero, as the layout wants.
        const int ok = (formWidth - okWidth - cancelWidth - ButtonGap) / 2;
        return {ok, ok + okWidth + ButtonGap, true};
    }
    // Alone, OK at (272-71)/2 = 100.
    return {(formWidth - okWidth) / 2, cancelLeft, false};
}

}  // namespace updater
