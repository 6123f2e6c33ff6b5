#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "station/line/result_news.h"
#include "station/line/station_heading.h"
#include "station/line/station_run.h"
#include "station/line/tile.h"
#include "station_win32/other_adapter_tile_win32.h"
#include "station_win32/slot_tile_win32.h"
#include "station_win32/station_fonts_win32.h"
#include "station_win32/win32_paint.h"

struct StationWindowWin32Options {
  // Tiles per row; 0: as square a grid as the number of slots allows.
  int columns = 0;
  // Plays the sound of a tile that turned PASS or FAIL; empty: PlaySoundW of the station's tones
  // from memory. Only called when the heading's sounds are on.
  std::function<void(TileState)> play;
  // Asks the operator whether to close while units are on the wire; true to close once they have
  // finished. Empty: a question box.
  std::function<bool(HWND owner, const std::wstring& question)> askToClose;
  // Lets the units on the wire end and settles the source (StationRun::Finish). Run on a thread
  // of its own once the operator closes, so that the window keeps showing the units; the window
  // closes when it returns. Empty: the window closes at once.
  std::function<void()> finish;
};

// The station window of bleconf-station on Win32: one large tile per slot, coloured by its state
// and also telling it by word and symbol, and a heading with the station's name, source and the
// shift's figures. The adapters plugged in that are no slot of the station follow the slots' tiles
// in the same grid as muted tiles, with nothing to press. It only reads StationControls::View() on
// its own thread and passes the operator's presses on; every rule stays in the station's model,
// and every text, colour and measure in the presentation layer (station/view), whose UTF-8 texts
// it shows in UTF-16. The slots' tiles (slot_tile_win32) and the muted tiles
// (other_adapter_tile_win32) are windows of their own.
class StationWindowWin32 {
 public:
  enum class Button { kStart, kPause, kRetrySame, kPutAside };
  enum class Heading {
    kFileName,
    kSource,
    kLeft,
    kPassed,
    kFailed,
    kInDoubt,
    kYield,
    kRate,
    kCauses,
    kPoolAway,
    kPoolEmpty,
    kAlert,
    kClosing,
  };

  StationWindowWin32(HINSTANCE instance, StationControls& controls, StationHeading heading,
                     StationWindowWin32Options options = {});
  ~StationWindowWin32();
  StationWindowWin32(const StationWindowWin32&) = delete;
  StationWindowWin32& operator=(const StationWindowWin32&) = delete;

  HWND Handle() const { return frame_; }
  void Show(int showCommand = SW_SHOWNORMAL);
  // Runs the message loop until the window is closed; the loop's exit code.
  int Run();
  // Dispatches every queued message as Run() does, and returns.
  void ProcessMessages();

  // Something shown may have changed: asks the window's thread for one refresh. Safe from any
  // thread, returns at once without waiting for the window; many calls before the refresh make
  // one, and refreshes come half a frame apart at least (kRefreshGap).
  void Notify();
  // Reads the view and shows it now.
  void Refresh();
  // How many times the view was read: for tests.
  int Refreshes() const { return refreshes_; }

  // The tile of the slot (its text is all it shows, a line each), one of its buttons, and a line
  // of the heading; nullptr for a slot the window has no tile of.
  HWND TileOf(int slot) const;
  HWND ButtonOf(int slot, Button button) const;
  HWND HeadingOf(Heading item) const { return headingItems_[static_cast<std::size_t>(item)]; }
  // The muted tiles of the adapters that are no slot, in the view's order (their text is all
  // they show, a line each).
  std::vector<HWND> OtherAdapterTiles() const;

 private:
  static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleFrame(UINT message, WPARAM wParam, LPARAM lParam);
  // The operator's keys, wherever the focus is in the window: true when taken.
  bool TakeKey(const MSG& message);
  void Dispatch(MSG& message);

  void CreateHeading();
  void RebuildTiles(const StationView& view);
  // Makes the muted tiles of the other adapters anew; the slots' tiles stay as they are.
  void RebuildOthers(const std::vector<OtherAdapter>& others);
  void ShowHeading(const StationView& view);
  void PlaySounds(const StationView& view);
  void Layout();
  void OnClose();
  void OnFinished();
  SlotTileWin32* FindTile(int slot) const;

  HINSTANCE instance_;
  StationControls& controls_;
  const StationHeading station_;
  StationWindowWin32Options options_;
  HWND frame_ = nullptr;
  const StationFonts fonts_;
  std::vector<HWND> headingItems_;
  std::vector<std::unique_ptr<SlotTileWin32>> tiles_;
  std::vector<std::unique_ptr<OtherAdapterTileWin32>> others_;
  std::vector<OtherAdapter> othersShown_;

  std::atomic<bool> notified_{false};
  std::chrono::steady_clock::time_point lastRefresh_{};
  bool frameTimer_ = false;
  int refreshes_ = 0;
  ResultNews resultNews_;
  std::string passTone_;  // played from memory: kept while playing
  std::string failTone_;
  bool playing_ = false;  // a tone was started: it is stopped before its bytes go
  bool finishing_ = false;
  bool quitOnDestroy_ = false;  // closed by the operator: the message loop ends
  std::thread finisher_;
};
