#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "station/line/tile.h"

// What the Win32 view's windows share to show the presentation layer's texts and colours:
// conversions to the W functions' UTF-16 and to COLORREF, fonts, and measuring and drawing text.

// UTF-8 to UTF-16, for the W functions; invalid sequences become replacement characters.
std::wstring WideOf(std::string_view utf8);
COLORREF ColorRefOf(TileColour colour);
HFONT NewFont(int pixels, bool bold);

std::wstring WindowTextOf(HWND window);
// Sets a window's text only when it differs: a static control repaints on every set.
void SetText(HWND window, const std::wstring& text);
// The extent of a text in a font: on one line for width 0, else wrapped at that width.
SIZE Measure(HWND window, HFONT font, const std::wstring& text, int width = 0);
// Draws a text wrapped into the rectangle's width from its top; returns the height it took.
int DrawWrapped(HDC dc, HFONT font, const std::wstring& text, RECT area);
// Whether the window is to be shown, also while its parent is hidden.
bool Shown(HWND window);
void Place(HWND window, int left, int top, int width, int height);
// A window class of this view: its procedure and name, the arrow cursor, no background brush
// (the window paints itself whole); the caller adds what its class needs, then registers it.
WNDCLASSEXW WindowClassOf(HINSTANCE instance, WNDPROC procedure, const wchar_t* name);

// What a window of this view stands for (its tile, the view), given when it was created and kept
// in its user data; none before that.
template <typename Owner>
Owner* OwnerOf(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}
