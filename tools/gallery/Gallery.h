#pragma once
// The windows of the gallery: each form base with its title-bar buttons,
// the image button and the module button in each of their states.
#include <QList>
#include <QWidget>

namespace shell { class TfrmBase; }

namespace gallery {

// Builds and returns the windows, not yet shown; object names name the
// screenshots.
QList<shell::TfrmBase*> BuildWindows();
// After the windows are shown: the hover and pressed states that the
// gallery displays, set by mouse events sent to the buttons.
void ApplyStates(const QList<shell::TfrmBase*>& windows);

}  // namespace gallery
