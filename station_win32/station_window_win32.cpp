/*
 * Runs the station's main window: it shows the engine's view, takes keys and clicks, and sees the
 * closing through. News comes in through Notify, which posts a message; HandleFrame answers it
 * with Refresh, at once or by a timer when the last refresh was less than kRefreshGap ago. Refresh
 * reads the view once and brings tiles, heading, sounds and layout in line with it. Closing sets
 * finishing_, lets the engine finish on a thread of its own and destroys the frame only when that
 * thread has reported back. Apart from Notify and that thread, the code works on the thread that
 * made the window.
 */
#include "station_win32/station_window_win32.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "station/line/tones.h"
#include "station/view/heading_look.h"
#include "station/view/measures.h"
#include "station/view/tile_grid.h"
#include "station/view/tile_look.h"
#include "station_win32/banner_win32.h"

namespace {

constexpr wchar_t kFrameClass[] = L"BleconfStation";
constexpr UINT kNotified = WM_APP + 1;  // posted by Notify(), at most one pending
constexpr UINT kFinished = WM_APP + 2;  // posted once the engine has finished
// Runs only while a refresh is being held back; frameTimer_ says whether it does.
constexpr UINT_PTR kFrameTimer = 1;

}  // namespace

// The window classes come first, since the frame, the banners and the tiles are made from them.
// The heading's controls need the frame as their parent, and the first Refresh needs those
// controls to write to.
StationWindowWin32::StationWindowWin32(HINSTANCE instance, StationControls& controls,
                                       StationHeading heading, StationWindowWin32Options options)
    : instance_(instance),
      controls_(controls),
      station_(std::move(heading)),
      options_(std::move(options)) {
  WNDCLASSEXW frameClass = WindowClassOf(instance, FrameProc, kFrameClass);
  frameClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  // A system colour used as a class brush is given as its index plus one.
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassExW(&frameClass);
  SlotTileWin32::RegisterWindowClass(instance);
  OtherAdapterTileWin32::RegisterWindowClass(instance);
  RegisterBannerClass(instance);

  // A player given in the options takes precedence. Otherwise the tones are kept in members,
  // because SND_ASYNC returns at once and goes on reading the bytes from memory while the sound
  // plays.
  if (station_.sounds && !options_.play) {
    passTone_ = PassTone();
    failTone_ = FailTone();
    options_.play = [this](TileState state) {
      const std::string& tone = state == TileState::kPass ? passTone_ : failTone_;
      playing_ = true;
      PlaySoundW(reinterpret_cast<LPCWSTR>(tone.data()), nullptr,
                 SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
    };
  }

  const std::wstring title = WideOf(WindowTitle(station_.fileName));
  frame_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, title.c_str(),
                           WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                           1280, 800, nullptr, nullptr, instance, this);
  if (frame_ == nullptr) throw std::runtime_error("the station window cannot be created");
  CreateHeading();
  Refresh();
}

StationWindowWin32::~StationWindowWin32() {
  // The closing thread uses options_ and frame_, so it has to end before either goes away.
  if (finisher_.joinable()) finisher_.join();
  if (playing_) PlaySoundW(nullptr, nullptr, 0);  // nothing plays from freed bytes
  if (frame_ != nullptr && IsWindow(frame_)) DestroyWindow(frame_);
}

void StationWindowWin32::CreateHeading() {
  // The lines of plain text, in the order of Heading; the banners after them.
  const HFONT lines[] = {
      fonts_.title,   // kFileName
      fonts_.source,  // kSource
      fonts_.figure,  // kLeft
      fonts_.figure,  // kPassed
      fonts_.figure,  // kFailed
      fonts_.figure,  // kInDoubt
      fonts_.figure,  // kYield
      fonts_.figure,  // kRate
      fonts_.causes,  // kCauses
  };
  for (const HFONT font : lines) {
    HWND control = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                   0, 0, 0, 0, frame_, nullptr, instance_, nullptr);
    if (control == nullptr) throw std::runtime_error("the station window's heading failed");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    headingItems_.push_back(control);
  }
  // Nine texts come before these, which makes kPoolAway the tenth item. A new heading line has to
  // be put in at the same position in Heading and here.
  for (int banner = 0; banner < 4; ++banner) {  // kPoolAway, kPoolEmpty, kAlert, kClosing
    headingItems_.push_back(NewBanner(instance_, frame_, fonts_.banner));
  }
  // These two texts stay the same for the window's lifetime; ShowHeading writes the others at each
  // refresh.
  SetText(HeadingOf(Heading::kFileName), WideOf(station_.fileName));
  SetText(HeadingOf(Heading::kSource), WideOf(station_.source));
}

void StationWindowWin32::Show(int showCommand) {
  ShowWindow(frame_, showCommand);
  UpdateWindow(frame_);
}

// GetMessageW has three outcomes: 0 for WM_QUIT, which carries the exit code, below 0 for an
// error, and above 0 for a message to handle.
int StationWindowWin32::Run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 1;
    Dispatch(message);
  }
}

// Handles what is queued and returns without waiting, whereas Run stays until the window is
// closed.
void StationWindowWin32::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {  // left for the message loop to end on
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

void StationWindowWin32::Dispatch(MSG& message) {
  // A key taken here never reaches TranslateMessage, so it produces no character message either.
  if (TakeKey(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Without a probe the keyboard starts slots: a digit its slot, Space every slot. Taken before a
// focused button sees them, so that Space never presses the button last clicked.
bool StationWindowWin32::TakeKey(const MSG& message) {
  // With a probe, or once the window is closing, the keys keep their ordinary meaning.
  if (station_.probe || finishing_ || message.message != WM_KEYDOWN) return false;
  // Keys meant for another window of this thread are left alone.
  if (message.hwnd != frame_ && !IsChild(frame_, message.hwnd)) return false;
  // A negative state means that the key is held down, so combinations with Ctrl or Alt start
  // nothing.
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  const WPARAM key = message.wParam;
  if (key == VK_SPACE) {
    controls_.PressStartAll();
    return true;
  }
  int slot = 0;
  // The digit keys have their characters' codes, so '3' - '0' gives 3; the number pad counts from
  // VK_NUMPAD0 in the same way. Zero matches neither range and is not taken.
  if (key >= '1' && key <= '9') slot = static_cast<int>(key - '0');
  if (key >= VK_NUMPAD1 && key <= VK_NUMPAD9) slot = static_cast<int>(key - VK_NUMPAD0);
  if (slot == 0) return false;
  // A digit without a slot is still used up, but starts nothing.
  if (FindTile(slot) != nullptr) controls_.PressStart(slot);
  return true;
}

// Posts instead of sending, so that an engine thread never waits for the window's thread.
void StationWindowWin32::Notify() {
  // Only the first notification after a refresh posts one; the rest ride on it.
  if (notified_.exchange(true)) return;
  PostMessageW(frame_, kNotified, 0, 0);
}

void StationWindowWin32::Refresh() {
  // Cleared before reading, so that news arriving while the view is read gets a refresh too.
  notified_ = false;
  // This refresh also covers the one the timer was set for.
  if (frameTimer_) KillTimer(frame_, kFrameTimer);
  frameTimer_ = false;
  lastRefresh_ = std::chrono::steady_clock::now();
  ++refreshes_;
  // Read once, so that tiles, heading and sounds all show the same moment.
  const StationView view = controls_.View();

  // The tile windows are kept while the slots and their order stay the same. Slots 1, 2, 3
  // becoming 1, 3 or 1, 3, 2 means building them anew.
  bool sameSlots = tiles_.size() == view.tiles.size();
  for (std::size_t i = 0; sameSlots && i < tiles_.size(); ++i) {
    sameSlots = tiles_[i]->slot() == view.tiles[i].slot;
  }
  if (!sameSlots) RebuildTiles(view);
  if (!sameSlots || view.otherAdapters != othersShown_) RebuildOthers(view.otherAdapters);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    // A tile without an entry in presses gets the default one.
    const TilePresses presses = i < view.presses.size() ? view.presses[i] : TilePresses{};
    tiles_[i]->Show(PresentTile(view.tiles[i], presses, !station_.probe));
  }
  ShowHeading(view);
  PlaySounds(view);
  // Comes last, because the sizes depend on the new texts and on which banners and buttons are now
  // shown.
  Layout();
}

// Clearing the list destroys the old windows, so handles and tile pointers obtained earlier are no
// longer valid. The frame is passed twice: as the parent, and as the window that gets the keys
// back after a click.
void StationWindowWin32::RebuildTiles(const StationView& view) {
  tiles_.clear();
  for (const Tile& shown : view.tiles) {
    tiles_.push_back(
        std::make_unique<SlotTileWin32>(instance_, frame_, shown.slot, fonts_, controls_, frame_));
  }
}

void StationWindowWin32::RebuildOthers(const std::vector<OtherAdapter>& others) {
  others_.clear();
  for (const OtherAdapter& adapter : others) {
    others_.push_back(std::make_unique<OtherAdapterTileWin32>(instance_, frame_, adapter, fonts_));
  }
  // Kept for Refresh to compare with, so that the muted tiles are rebuilt only when the adapters
  // change.
  othersShown_ = others;
}

void StationWindowWin32::ShowHeading(const StationView& view) {
  // finishing_ goes in as well, since the view alone does not tell that the window is closing.
  const HeadingLook look = PresentHeading(view, finishing_);
  SetText(HeadingOf(Heading::kLeft), WideOf(look.identitiesLeft));
  SetText(HeadingOf(Heading::kPassed), WideOf(look.passed));
  SetText(HeadingOf(Heading::kFailed), WideOf(look.failed));
  SetText(HeadingOf(Heading::kInDoubt), WideOf(look.inDoubt));
  SetText(HeadingOf(Heading::kYield), WideOf(look.yield));
  SetText(HeadingOf(Heading::kRate), WideOf(look.rate));
  SetText(HeadingOf(Heading::kCauses), WideOf(look.causes));
  ShowBanner(HeadingOf(Heading::kPoolAway), look.poolAway);
  ShowBanner(HeadingOf(Heading::kPoolEmpty), look.poolEmpty);
  ShowBanner(HeadingOf(Heading::kAlert), look.alert);
  ShowBanner(HeadingOf(Heading::kClosing), look.closing);
}

void StationWindowWin32::PlaySounds(const StationView& view) {
  // Asked before the test for silence, so that resultNews_ sees every view whether or not sounds
  // are played.
  const ResultNews::News news = resultNews_.Since(view.tiles);
  if (!station_.sounds || !options_.play) return;
  // One sound at a time plays: a failure in the same moment as a pass is the one to hear.
  if (news.fail) {
    options_.play(TileState::kFail);
  } else if (news.pass) {
    options_.play(TileState::kPass);
  }
}

// Works from the top down, with y as the upper edge of the next row. It reads texts, fonts and
// visibility from the controls themselves, so they have to be up to date before the call.
void StationWindowWin32::Layout() {
  RECT client;
  GetClientRect(frame_, &client);
  const int width = client.right - client.left;
  const int inner = std::max(width - 2 * kWindowMargin, 0);
  int y = kWindowMargin;

  // The station's name and source on the left, the identities left on the right.
  const auto sizeOf = [this](Heading item, int wrapWidth = 0) {
    const HWND control = HeadingOf(item);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    return Measure(control, font, WindowTextOf(control), wrapWidth);
  };
  const SIZE name = sizeOf(Heading::kFileName);
  const SIZE source = sizeOf(Heading::kSource);
  const SIZE left = sizeOf(Heading::kLeft);
  const int firstRow = std::max({name.cy, source.cy, left.cy});
  // The three texts of the first row share their bottom edge: with a name 40 high and a source 20
  // high, the source starts 20 lower.
  Place(HeadingOf(Heading::kFileName), kWindowMargin, y + firstRow - name.cy, name.cx, name.cy);
  const int sourceLeft = kWindowMargin + name.cx + 24;
  // The source gets only the room up to the identities left. With a width of 800, margins of 10, a
  // name of 200 and 150 for the identities, it starts at 234 and may take 382.
  Place(HeadingOf(Heading::kSource), sourceLeft, y + firstRow - source.cy,
        std::min<int>(source.cx, width - kWindowMargin - left.cx - 24 - sourceLeft), source.cy);
  Place(HeadingOf(Heading::kLeft), width - kWindowMargin - left.cx, y + firstRow - left.cy, left.cx,
        left.cy);
  y += firstRow + 4;

  int x = kWindowMargin;
  int figureRow = 0;
  for (Heading item :
       {Heading::kPassed, Heading::kFailed, Heading::kInDoubt, Heading::kYield, Heading::kRate}) {
    const SIZE size = sizeOf(item);
    Place(HeadingOf(item), x, y, size.cx, size.cy);
    x += size.cx + kFigureSpacing;
    figureRow = std::max<int>(figureRow, size.cy);
  }
  y += figureRow + 4;
  const SIZE causes = sizeOf(Heading::kCauses, inner);
  Place(HeadingOf(Heading::kCauses), kWindowMargin, y, inner, causes.cy);
  y += causes.cy + kTileSpacing;

  for (Heading item :
       {Heading::kPoolAway, Heading::kPoolEmpty, Heading::kAlert, Heading::kClosing}) {
    const HWND banner = HeadingOf(item);
    if (!Shown(banner)) continue;
    // The wrapping width has to be that of the area BannerProc draws in, or the height would not
    // suit the lines drawn.
    const SIZE text = sizeOf(item, std::max(inner - 2 * kBannerPadding, 1));
    const int height = text.cy + 2 * kBannerPadding;
    Place(banner, kWindowMargin, y, inner, height);
    y += height + kTileSpacing;
  }

  if (tiles_.empty() && others_.empty()) return;
  // The columns are the slots' alone, and the muted tiles take the cells after the slots', so
  // that an adapter plugged in or pulled out never moves a slot's tile to another cell.
  const int slots = static_cast<int>(tiles_.size());
  const int count = slots + static_cast<int>(others_.size());
  const int columns = GridColumns(options_.columns, tiles_.size());
  const int rows = SlotRows(static_cast<std::size_t>(count), columns);
  const int slotRows = SlotRows(tiles_.size(), columns);
  // The rows that hold muted tiles alone. With 4 columns, 6 slots and 3 muted tiles, two of those
  // fill up the second row and the last one makes a third.
  const int otherRows = rows - slotRows;
  // The gaps come off first: 1000 pixels with 4 columns and gaps of 8 give (1000 - 24) / 4 = 244.
  const int tileWidth = (inner - (columns - 1) * kTileSpacing) / columns;
  const int height =
      std::max<int>(client.bottom - y - kWindowMargin, 0) - (rows - 1) * kTileSpacing;
  // The rows of slots share the height; a row of muted tiles alone takes only what it needs,
  // unless the window is too low for that.
  int otherHeight = OtherAdapterTileWin32::RowHeight(frame_, fonts_);
  // With 600 pixels, two rows of slots and one muted row of 80, each slot row gets (600 - 80) / 2
  // = 260.
  int slotHeight = slotRows > 0 ? (height - otherRows * otherHeight) / slotRows : 0;
  // With only 210 pixels the slots would get 65, less than the muted row, so all three rows get
  // 210 / 3 = 70.
  if (slotRows > 0 && slotHeight < otherHeight) slotHeight = otherHeight = height / rows;
  const auto place = [&](HWND window, std::size_t index) {
    const GridCell cell = CellOf(index, columns);
    // Counts the slot rows above the cell at their height and the muted rows above it at theirs. A
    // muted tile in a row shared with slots is as high as they are.
    const int top = y + std::min(cell.row, slotRows) * (slotHeight + kTileSpacing) +
                    std::max(cell.row - slotRows, 0) * (otherHeight + kTileSpacing);
    Place(window, kWindowMargin + cell.column * (tileWidth + kTileSpacing), top, tileWidth,
          cell.row < slotRows ? slotHeight : otherHeight);
  };
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    place(tiles_[i]->window(), i);
    // Has to follow the placing, as the tile arranges its buttons for the size it now has.
    tiles_[i]->Layout();
  }
  for (std::size_t i = 0; i < others_.size(); ++i) {
    place(others_[i]->window(), tiles_.size() + i);
    // The border and the wrapping depend on the size, so the tile is drawn again as a whole.
    InvalidateRect(others_[i]->window(), nullptr, FALSE);
  }
}

std::vector<HWND> StationWindowWin32::OtherAdapterTiles() const {
  std::vector<HWND> windows;
  for (const auto& other : others_) windows.push_back(other->window());
  return windows;
}

// The tile belongs to tiles_, so the pointer holds only until the next RebuildTiles; a slot
// without a tile gives nullptr.
SlotTileWin32* StationWindowWin32::FindTile(int slot) const {
  for (const auto& tile : tiles_) {
    if (tile->slot() == slot) return tile.get();
  }
  return nullptr;
}

HWND StationWindowWin32::TileOf(int slot) const {
  const SlotTileWin32* tile = FindTile(slot);
  return tile != nullptr ? tile->window() : nullptr;
}

// Returns the button even while it is hidden or disabled, and nullptr only when the slot has no
// tile.
HWND StationWindowWin32::ButtonOf(int slot, Button button) const {
  const SlotTileWin32* tile = FindTile(slot);
  if (tile == nullptr) return nullptr;
  switch (button) {
    case Button::kStart:
      return tile->start();
    case Button::kPause:
      return tile->pause();
    case Button::kRetrySame:
      return tile->retrySame();
    case Button::kPutAside:
      return tile->putAside();
  }
  return nullptr;
}

void StationWindowWin32::OnClose() {
  if (finishing_) return;  // already closing once the units have ended
  const int busy = controls_.View().busy;
  if (busy > 0) {
    const std::wstring question = WideOf(CloseQuestion(busy));
    // In the message box No is the default button, so pressing Enter does not close a busy
    // station.
    const bool yes = options_.askToClose
                         ? options_.askToClose(frame_, question)
                         : MessageBoxW(frame_, question.c_str(), WideOf(kProgramName).c_str(),
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    if (!yes) return;
  }
  // Both are set before anything below needs them: Refresh shows the closing line by finishing_,
  // and DestroyWindow sends WM_DESTROY before it returns.
  finishing_ = true;
  quitOnDestroy_ = true;
  if (!options_.finish) {
    DestroyWindow(frame_);
    return;
  }
  Refresh();  // shows the closing line while the units end
  // Finishing can last until the units have ended, so it runs beside the message loop and the
  // window keeps refreshing. The thread only posts its end, because a window can be destroyed only
  // by the thread that created it.
  finisher_ = std::thread([this] {
    options_.finish();
    PostMessageW(frame_, kFinished, 0, 0);
  });
}

void StationWindowWin32::OnFinished() {
  if (finisher_.joinable()) finisher_.join();
  // Leads to WM_DESTROY, which posts the quit message that ends Run with 0.
  DestroyWindow(frame_);
}

LRESULT CALLBACK StationWindowWin32::FrameProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  auto* self = OwnerOf<StationWindowWin32>(window, message, lParam);
  // CreateWindowExW has not returned yet, but HandleFrame already passes frame_ on to the default
  // handling. Messages that come even earlier have no owner and go straight to the default.
  if (message == WM_NCCREATE) self->frame_ = window;
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleFrame(message, wParam, lParam);
}

LRESULT StationWindowWin32::HandleFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kNotified: {
      // notified_ stays set until that refresh, so no further messages are posted in the meantime.
      if (frameTimer_) return 0;  // a refresh is due already
      const auto since = std::chrono::steady_clock::now() - lastRefresh_;
      if (since >= kRefreshGap) {
        Refresh();
      } else {
        // Rounded up, so that the timer is never set for less than the gap: 40.2 ms left become
        // 41.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kRefreshGap - since);
        frameTimer_ = SetTimer(frame_, kFrameTimer, static_cast<UINT>(wait.count()), nullptr) != 0;
        // Without a timer nothing would clear notified_, and later news would post no message.
        if (!frameTimer_) Refresh();
      }
      return 0;
    }
    case WM_TIMER:
      if (wParam == kFrameTimer) {
        // Refresh stops the timer, so it fires once for each delay.
        Refresh();
        return 0;
      }
      break;
    case kFinished:
      OnFinished();
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {480, 360};
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      // Gives the heading's plain texts the frame's own background colour. The brush belongs to
      // the system and is not deleted.
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      // Only a close by the operator ends the message loop; a frame destroyed by the destructor
      // leaves no quit message in the thread's queue.
      if (quitOnDestroy_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(frame_, message, wParam, lParam);
}
