#pragma once

#include "viewer/DocumentDisplay.h"

#include <memory>

// The display logic of the window's viewer (viewer/DocumentDisplay); the
// 表示 menu's check marks show its options.
struct ViewMenuDisplay
{
    std::unique_ptr<DocumentDisplay> display;
};
