#pragma once

#include <windows.h>

#include <string>

#include "station/line/station_run.h"
#include "station/view/tile_look.h"
#include "station_win32/station_fonts_win32.h"

// One slot's tile in the Win32 station window: its number, the state's symbol and word on the
// state's colour, what the operator needs to know of the unit, and the slot's buttons. It paints
// what the presentation layer makes of the tile (PresentTile) and passes the presses on to the
// engine; it decides nothing. Its window text is everything it shows, a line each, for whoever
// reads the window's texts.
class SlotTileWin32 {
 public:
  static void RegisterWindowClass(HINSTANCE instance);

  // `keys`: the window that takes the keys after a button is clicked (Space starts every slot).
  SlotTileWin32(HINSTANCE instance, HWND parent, int slot, const StationFonts& fonts,
                StationControls& controls, HWND keys);
  ~SlotTileWin32();
  SlotTileWin32(const SlotTileWin32&) = delete;
  SlotTileWin32& operator=(const SlotTileWin32&) = delete;

  int slot() const { return slot_; }
  HWND window() const { return window_; }
  HWND start() const { return start_; }
  HWND pause() const { return pause_; }
  HWND retrySame() const { return retrySame_; }
  HWND putAside() const { return putAside_; }

  void Show(const TileLook& look);
  // Places the buttons along the tile's bottom, for its size now.
  void Layout();

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HWND AddButton(HINSTANCE instance, int id);
  void Paint();

  const int slot_;
  const StationFonts& fonts_;
  StationControls& controls_;
  const HWND keys_;
  HWND window_ = nullptr;
  HWND start_ = nullptr;
  HWND pause_ = nullptr;
  HWND retrySame_ = nullptr;
  HWND putAside_ = nullptr;
  // What the tile paints, and its colours.
  std::wstring number_;
  std::wstring word_;
  std::wstring details_;
  std::wstring advice_;
  COLORREF background_ = CLR_INVALID;
  COLORREF text_ = RGB(0, 0, 0);
  HBRUSH brush_ = nullptr;  // the background, also behind the buttons' corners
};
