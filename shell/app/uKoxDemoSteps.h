#pragma once
// Kox's own steps for the demo driver:
//   click-button CAPTION   the visible, enabled module or title button of
//                          that caption (title bar, all-functions page)
//   wait-tab CAPTION       the selected page tab has that caption
#include "Units/VemoDemoDriver.h"

namespace shell {

void AddKoxDemoSteps(units::TDemoDriver& driver);

}  // namespace shell
