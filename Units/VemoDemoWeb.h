#pragma once
// The demo's steps for programs that show web pages:
//   wait-page TITLE    a visible page of that title has loaded and been drawn
//   click-page TEXT    a visible page's button or link of that text is
//                      clicked (once a page)
#include "Units/VemoDemoDriver.h"

namespace units {

void AddDemoWebSteps(TDemoDriver& driver);

}  // namespace units
