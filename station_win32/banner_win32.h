#pragma once

#include <windows.h>

#include "station/view/heading_look.h"

// A line of the station window's heading that must not be missed (the pool away or empty, an
// alert, the window closing): its text on its own colour, with a margin, shown only while the
// presentation layer says it holds.
void RegisterBannerClass(HINSTANCE instance);
HWND NewBanner(HINSTANCE instance, HWND parent, HFONT font);
void ShowBanner(HWND banner, const BannerLook& look);
