#pragma once

#include "viewer/DocumentDisplay.h"

#include <memory>

// The 表示 menu's check marks and the window's viewer as the display logic
// sees them.
struct ViewMenuDisplay
{
    ActionViewMenuChecks menu;
    std::unique_ptr<DocumentDisplay> display;
};
