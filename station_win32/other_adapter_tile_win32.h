#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "station/line/slot_adapters.h"
#include "station/view/other_adapter_look.h"
#include "station_win32/station_fonts_win32.h"

// An adapter plugged in that is no slot of the station, as a muted tile among the slots' tiles:
// what the presentation layer makes of it (PresentOtherAdapter) in smaller type than a slot's,
// with no number and nothing to press. Disabled, it takes no click and no focus. Its window text
// is everything it shows, a line each.
class OtherAdapterTileWin32 {
 public:
  static void RegisterWindowClass(HINSTANCE instance);
  // The height of a row of muted tiles alone.
  static int RowHeight(HWND window, const StationFonts& fonts);

  OtherAdapterTileWin32(HINSTANCE instance, HWND parent, const OtherAdapter& adapter,
                        const StationFonts& fonts);
  ~OtherAdapterTileWin32();
  OtherAdapterTileWin32(const OtherAdapterTileWin32&) = delete;
  OtherAdapterTileWin32& operator=(const OtherAdapterTileWin32&) = delete;

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();

  const StationFonts& fonts_;
  const OtherAdapterLook look_;
  std::wstring name_;
  std::vector<std::wstring> notes_;  // in smaller type, a line each
  HWND window_ = nullptr;
};
