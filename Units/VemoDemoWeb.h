#pragma once
// The demo's step for programs that show web pages:
//   wait-page TITLE   a visible page of that title has loaded and been drawn
#include "Units/VemoDemoDriver.h"

namespace units {

void AddDemoWebSteps(TDemoDriver& driver);

}  // namespace units
