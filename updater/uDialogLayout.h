#pragma once
// Geometry of the updater's question box, apart from its widgets.
namespace updater {

enum TIconType { itInfo, itWarning, itQuestion, itError };

struct TDialogGeometry {
    int Width;
    int Height;
    int ButtonTop;
};

// The box around a message label of that place and size.
TDialogGeometry MessageGeometry(int labelLeft, int labelTop, int labelWidth, int labelHeight, int buttonHeight);

struct TDialogButtons {
    int OkLeft;
    int CancelLeft;
    bool CancelVisible;
};

// A question shows OK and Cancel side by side, centred; any other type
// OK alone, centred.
TDialogButtons DialogButtons(TIconType type, int formWidth, int okWidth, int cancelWidth, int cancelLeft);

}  // namespace updater
