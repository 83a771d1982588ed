#pragma once
// Disabling a top-level form the way the programs' first platform does it:
// the form takes no input (mouse, keys, wheel, hover, drops), but it and its
// children keep their look and their own enabled state. Qt's setEnabled
// would instead reach every child, so that image buttons lose their
// pictures and labels turn grey while the form waits.
class QWidget;

namespace units {

// For a top-level widget (any other widget stands for its window).
void EnableForm(QWidget* form, bool enable);
// False while EnableForm(form, false) holds (or Qt's own disabling).
bool FormEnabled(const QWidget* form);

}  // namespace units
