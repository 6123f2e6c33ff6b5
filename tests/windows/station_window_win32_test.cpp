#include <windows.h>
// windows.h first
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/line/station_heading.h"
#include "station/line/station_run.h"
#include "station/line/tile.h"
#include "station_win32/station_window_win32.h"

// The station window's native view against a fake engine: what each tile and the heading say,
// which presses reach the engine, the keys, closing with units on the wire, the sounds and the
// engine's news from its own threads, and the muted tiles of adapters that are no slot. Needs a
// display (the Windows test command has one).

namespace {

using Button = StationWindowWin32::Button;
using Heading = StationWindowWin32::Heading;

// The engine as a view sees it: a view the test sets, and the presses it was given.
class FakeControls : public StationControls {
 public:
  StationView View() const override {
    const std::lock_guard lock(mutex_);
    viewThreads_.push_back(std::this_thread::get_id());
    return view_;
  }
  void PressStart(int slot) override { Record("start " + std::to_string(slot)); }
  void PressStartAll() override { Record("start all"); }
  void TogglePause(int slot) override { Record("pause " + std::to_string(slot)); }
  void RetrySame(int slot) override { Record("retry same " + std::to_string(slot)); }
  void PutAside(int slot) override { Record("put aside " + std::to_string(slot)); }

  void Set(StationView view) {
    const std::lock_guard lock(mutex_);
    view_ = std::move(view);
  }
  void SetTile(std::size_t index, Tile tile) {
    const std::lock_guard lock(mutex_);
    view_.tiles.at(index) = std::move(tile);
  }
  std::vector<std::string> TakePresses() {
    const std::lock_guard lock(mutex_);
    return std::exchange(presses_, {});
  }
  std::vector<std::thread::id> ViewThreads() const {
    const std::lock_guard lock(mutex_);
    return viewThreads_;
  }

 private:
  void Record(std::string press) {
    const std::lock_guard lock(mutex_);
    presses_.push_back(std::move(press));
  }

  mutable std::mutex mutex_;
  StationView view_;
  std::vector<std::string> presses_;
  mutable std::vector<std::thread::id> viewThreads_;
};

Tile TileOf(int slot, TileState state) {
  Tile tile;
  tile.slot = slot;
  tile.state = state;
  return tile;
}

// A view of empty slots, each of which may start and pause.
StationView ViewOf(std::vector<int> slots) {
  StationView view;
  for (int slot : slots) {
    view.tiles.push_back(TileOf(slot, TileState::kEmpty));
    view.presses.push_back({true, true});
  }
  return view;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), text.size())));
  return text;
}

bool Contains(const std::wstring& text, std::string_view utf8) {
  return text.find(WideOf(utf8)) != std::wstring::npos;
}

bool Visible(HWND window) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The colour painted just inside a window's border.
COLORREF PaintedAt(HWND window, int x, int y) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

class StationWindowTest : public ::testing::Test {
 protected:
  // The window, shown only where a test reads its pixels: under Wine without a window manager
  // a shown window takes two seconds to go.
  std::unique_ptr<StationWindowWin32> Open(StationHeading heading = {},
                                           StationWindowWin32Options options = {},
                                           bool show = false) {
    if (heading.fileName.empty()) heading.fileName = "line7.json";
    auto window = std::make_unique<StationWindowWin32>(GetModuleHandleW(nullptr), controls, heading,
                                                       std::move(options));
    if (show) window->Show();
    window->ProcessMessages();
    return window;
  }

  // Pumps the window's messages until `done` or two seconds have passed.
  static bool PumpUntil(StationWindowWin32& window, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      window.ProcessMessages();
      Sleep(2);
    }
    return true;
  }

  FakeControls controls;
};

// Every state tells itself by word and symbol as well as colour, with what the operator needs.
TEST_F(StationWindowTest, EveryTileSaysItsStatesWordSymbolAndDetailsOnItsColour) {
  struct Case {
    TileState state;
    std::vector<std::string> says;  // beyond the word and the symbol
  };
  const std::vector<Case> cases = {
      {TileState::kEmpty, {"seat a module"}},
      {TileState::kWorking, {"step 3 of 6"}},
      {TileState::kPass,
       {"Name  BT-\xE6\xB5\x8B\xE8\xAF\x95-0007", "MAC  C0FFEE000007", "Minor  7"}},
      {TileState::kFail, {"no reply to AT+NAME", "put it in the reject tray"}},
      {TileState::kInDoubt, {"no reply to AT+MAC", std::string(AdviceOf(TileState::kInDoubt))}},
      {TileState::kPaused, {}},
      {TileState::kLost, {"plug the adapter in again"}},
  };
  StationView view;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Tile tile = TileOf(static_cast<int>(i) + 1, cases[i].state);
    tile.step = 3;
    tile.steps = 6;
    if (cases[i].state == TileState::kPass) {
      tile.values.name = "BT-\xE6\xB5\x8B\xE8\xAF\x95-0007";  // Chinese in a name shows as such
      tile.values.mac = "C0FFEE000007";
      tile.values.minor = "7";
    }
    if (cases[i].state == TileState::kFail) tile.cause = "no reply to AT+NAME";
    if (cases[i].state == TileState::kInDoubt) tile.cause = "no reply to AT+MAC";
    view.tiles.push_back(tile);
    view.presses.push_back({});
  }
  controls.Set(view);
  auto window = Open({}, {}, true);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TileState state = cases[i].state;
    const int slot = static_cast<int>(i) + 1;
    SCOPED_TRACE(std::string(WordOf(state)));
    const HWND tile = window->TileOf(slot);
    ASSERT_NE(tile, nullptr);
    const std::wstring text = TextOf(tile);
    EXPECT_EQ(text.substr(0, text.find(L'\n')), std::to_wstring(slot));  // numbered
    EXPECT_TRUE(Contains(text, WordOf(state)));
    EXPECT_TRUE(Contains(text, SymbolOf(state)));
    for (const std::string& said : cases[i].says) EXPECT_TRUE(Contains(text, said)) << said;
    if (state != TileState::kWorking) {
      EXPECT_FALSE(Contains(text, "step"));
    }
    const TileColour colour = ColourOf(state);
    EXPECT_EQ(PaintedAt(tile, 5, 5), RGB(colour.red, colour.green, colour.blue));
    // Only a unit in doubt offers the operator's two decisions.
    EXPECT_EQ(Visible(window->ButtonOf(slot, Button::kRetrySame)), state == TileState::kInDoubt);
    EXPECT_EQ(Visible(window->ButtonOf(slot, Button::kPutAside)), state == TileState::kInDoubt);
  }
  EXPECT_EQ(window->TileOf(8), nullptr);
}

TEST_F(StationWindowTest, InDoubtButtonsDecideTheirOwnSlot) {
  StationView view = ViewOf({1, 2, 3});
  view.tiles[1] = TileOf(2, TileState::kInDoubt);
  view.tiles[1].cause = "no reply";
  controls.Set(view);
  auto window = Open();
  SendMessageW(window->ButtonOf(2, Button::kRetrySame), BM_CLICK, 0, 0);
  SendMessageW(window->ButtonOf(2, Button::kPutAside), BM_CLICK, 0, 0);
  window->ProcessMessages();
  EXPECT_EQ(controls.TakePresses(), (std::vector<std::string>{"retry same 2", "put aside 2"}));
}

// The pause button follows the model's word on each slot, never a rule of the view's.
TEST_F(StationWindowTest, PauseButtonIsEnabledWhereTheModelAllowsAndTogglesItsSlot) {
  StationView view = ViewOf({1, 2, 3});
  view.tiles[0] = TileOf(1, TileState::kWorking);
  view.presses[0] = {false, false};
  view.tiles[2] = TileOf(3, TileState::kPaused);
  view.presses[2] = {false, true};
  controls.Set(view);
  auto window = Open();
  EXPECT_FALSE(IsWindowEnabled(window->ButtonOf(1, Button::kPause)));
  EXPECT_TRUE(IsWindowEnabled(window->ButtonOf(2, Button::kPause)));
  EXPECT_TRUE(IsWindowEnabled(window->ButtonOf(3, Button::kPause)));
  EXPECT_EQ(TextOf(window->ButtonOf(2, Button::kPause)), L"Pause");
  EXPECT_EQ(TextOf(window->ButtonOf(3, Button::kPause)), L"Resume");
  SendMessageW(window->ButtonOf(3, Button::kPause), BM_CLICK, 0, 0);
  window->ProcessMessages();
  EXPECT_EQ(controls.TakePresses(), std::vector<std::string>{"pause 3"});

  view.presses[1] = {true, false};  // the model changed its mind: the view follows
  controls.Set(view);
  window->Refresh();
  EXPECT_FALSE(IsWindowEnabled(window->ButtonOf(2, Button::kPause)));
}

// Without a probe the operator starts slots: Start buttons where the model allows, the digits
// 1-9 for a slot and Space for all, wherever the focus is. With a probe, none of that.
TEST_F(StationWindowTest, StartButtonsAndKeysOnlyWithoutAProbe) {
  StationView view = ViewOf({1, 2, 3});
  view.presses[1] = {false, true};
  controls.Set(view);
  for (const bool probe : {false, true}) {
    SCOPED_TRACE(probe ? "probe" : "no probe");
    StationHeading heading;
    heading.probe = probe;
    auto window = Open(heading);
    EXPECT_EQ(Visible(window->ButtonOf(1, Button::kStart)), !probe);
    const HWND frame = window->Handle();
    const auto key = [&](HWND to, WPARAM code) {
      PostMessageW(to, WM_KEYDOWN, code, 0);
      PostMessageW(to, WM_KEYUP, code, 0);
      window->ProcessMessages();
    };
    key(frame, '3');
    key(frame, VK_NUMPAD1);
    key(frame, '7');  // no slot 7
    key(frame, 'A');
    // Space on a focused button starts every slot; it does not press that button.
    key(probe ? frame : window->ButtonOf(1, Button::kStart), VK_SPACE);
    if (probe) {
      EXPECT_EQ(controls.TakePresses(), std::vector<std::string>{});
      continue;
    }
    SendMessageW(window->ButtonOf(1, Button::kStart), BM_CLICK, 0, 0);
    window->ProcessMessages();
    EXPECT_TRUE(IsWindowEnabled(window->ButtonOf(1, Button::kStart)));
    EXPECT_FALSE(IsWindowEnabled(window->ButtonOf(2, Button::kStart)));
    EXPECT_EQ(controls.TakePresses(),
              (std::vector<std::string>{"start 3", "start 1", "start all", "start 1"}));
  }
}

TEST_F(StationWindowTest, HeadingShowsTheStationAndTheShiftsFigures) {
  StationView view = ViewOf({1});
  view.passed = 7;
  view.failed = 2;
  view.inDoubt = 1;
  view.unitsPerHour = 123.6;
  view.failuresByCause = {{"no reply", 2}, {"port", 1}, {"wrong reply", 1}, {"lost", 1}};
  controls.Set(view);
  StationHeading heading;
  heading.fileName = "\xE4\xBA\x8C\xE7\xBA\xBF.json";  // a Chinese file name
  heading.source = "pool line7.db, station st-03";
  auto window = Open(heading);
  EXPECT_EQ(TextOf(window->Handle()), L"bleconf-station \u2014 \u4E8C\u7EBF.json");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kFileName)), L"\u4E8C\u7EBF.json");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kSource)), L"pool line7.db, station st-03");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kLeft)), L"Identities left  \u2014");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kPassed)), L"Pass  7");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kFailed)), L"Fail  2");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kInDoubt)), L"In doubt  1");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kYield)), L"First-pass yield  \u2014");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kRate)), L"124 units/h");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kCauses)),
            L"Failures: no reply 2  \u00B7  port 1  \u00B7  wrong reply 1  \u00B7  \u2026");

  view.identitiesLeft = 0;
  view.firstPassYield = 0.875;
  view.failuresByCause.clear();
  controls.Set(view);
  window->Refresh();
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kLeft)), L"Identities left  0");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kYield)), L"First-pass yield  87.5 %");
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kCauses)), L"Failures: none");
}

// The pool's standing and the engine's alert are banners that come and go with the view.
TEST_F(StationWindowTest, PoolAndAlertBannersShowWhileTheViewSaysSo) {
  const struct {
    SourceStanding source;
    std::string alert;
    bool away;
    bool empty;
  } cases[] = {
      {SourceStanding::kAvailable, "", false, false},
      {SourceStanding::kAway, "", true, false},
      {SourceStanding::kEmpty, "the report cannot be written: disk full", false, true},
      {SourceStanding::kAvailable, "", false, false},
  };
  StationView view = ViewOf({1, 2});
  controls.Set(view);
  auto window = Open({}, {}, true);
  const HWND away = window->HeadingOf(Heading::kPoolAway);
  const HWND empty = window->HeadingOf(Heading::kPoolEmpty);
  const HWND alert = window->HeadingOf(Heading::kAlert);
  for (const auto& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.source));
    view.source = each.source;
    view.alert = each.alert;
    controls.Set(view);
    window->Refresh();
    EXPECT_EQ(Visible(away), each.away);
    EXPECT_EQ(Visible(empty), each.empty);
    EXPECT_EQ(Visible(alert), !each.alert.empty());
    if (each.alert.empty()) continue;
    EXPECT_EQ(TextOf(alert), WideOf(each.alert));
    EXPECT_EQ(PaintedAt(alert, 2, 2), RGB(0xC6, 0x28, 0x28));  // in red
  }
  EXPECT_EQ(TextOf(away), L"POOL AWAY: no new unit starts; results wait");
  EXPECT_EQ(TextOf(empty), L"POOL EMPTY");
  view.source = SourceStanding::kEmpty;
  controls.Set(view);
  window->Refresh();
  EXPECT_EQ(PaintedAt(empty, 2, 2), RGB(0xC6, 0x28, 0x28));
  // The banner pushes the tiles down rather than covering them.
  RECT banner;
  RECT tile;
  GetWindowRect(empty, &banner);
  GetWindowRect(window->TileOf(1), &tile);
  EXPECT_LE(banner.bottom, tile.top);
}

// News from the engine's threads never wait for the window; the window reads the view on its
// own thread, once for many notifications.
TEST_F(StationWindowTest, NotificationsFromAnotherThreadMakeOneRefreshOnTheWindowsThread) {
  controls.Set(ViewOf({1, 2}));
  auto window = Open();
  Sleep(30);  // a frame after the first refresh, so that the next comes at once
  const int before = window->Refreshes();
  std::thread engine([&] {
    Tile working = TileOf(2, TileState::kWorking);
    working.step = 1;
    working.steps = 4;
    controls.SetTile(1, working);
    for (int i = 0; i < 1000; ++i) window->Notify();
  });
  engine.join();  // returned without the window's thread running a single message
  EXPECT_EQ(window->Refreshes(), before);
  EXPECT_TRUE(PumpUntil(*window, [&] {
    return TextOf(window->TileOf(2)).find(L"step 1 of 4") != std::wstring::npos;
  }));
  window->ProcessMessages();
  EXPECT_EQ(window->Refreshes(), before + 1);
  for (const std::thread::id& reader : controls.ViewThreads()) {
    EXPECT_EQ(reader, std::this_thread::get_id());
  }
}

TEST_F(StationWindowTest, ClosingWithUnitsOnTheWireAsksAndFinishesThemOffTheWindowsThread) {
  StationView view = ViewOf({1, 2, 3});
  view.busy = 2;
  controls.Set(view);
  std::vector<std::wstring> questions;
  bool answer = false;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> finishes{0};
  std::thread::id finisher;
  StationWindowWin32Options options;
  options.askToClose = [&](HWND, const std::wstring& question) {
    questions.push_back(question);
    return answer;
  };
  options.finish = [&] {
    finisher = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    ++finishes;
  };
  auto window = Open({}, options);
  const HWND frame = window->Handle();

  SendMessageW(frame, WM_CLOSE, 0, 0);  // the operator says no
  window->ProcessMessages();
  EXPECT_EQ(questions,
            std::vector<std::wstring>{L"2 units are on the wire. Close once they have finished?"});
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_FALSE(Visible(window->HeadingOf(Heading::kClosing)));

  answer = true;
  SendMessageW(frame, WM_CLOSE, 0, 0);
  // The window goes on showing the units while they end, and says it is closing.
  window->ProcessMessages();
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_TRUE(Visible(window->HeadingOf(Heading::kClosing)));
  EXPECT_EQ(TextOf(window->HeadingOf(Heading::kClosing)),
            L"CLOSING once 2 units on the wire have finished");
  SendMessageW(frame, WM_CLOSE, 0, 0);  // asks nothing more
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(finishes, 0);
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_TRUE(PumpUntil(*window, [&] { return !IsWindow(frame); }));
  EXPECT_EQ(finishes, 1);
  EXPECT_NE(finisher, std::this_thread::get_id());
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the loop ends
}

TEST_F(StationWindowTest, ClosingWithNothingOnTheWireAsksNothing) {
  controls.Set(ViewOf({1}));
  int asked = 0;
  int finished = 0;
  StationWindowWin32Options options;
  options.askToClose = [&](HWND, const std::wstring&) {
    ++asked;
    return false;
  };
  options.finish = [&] { ++finished; };
  auto window = Open({}, options);
  const HWND frame = window->Handle();
  SendMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil(*window, [&] { return !IsWindow(frame); }));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(finished, 1);
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// A tile that turns PASS or FAIL is heard, once, when the station's sounds are on; a failure
// in the same moment as a pass is the one heard.
TEST_F(StationWindowTest, PassAndFailAreHeardWhenATileTurnsSoUnlessSoundsAreOff) {
  const struct {
    std::vector<TileState> states;  // slots 1 and 2, in turn
    std::vector<TileState> heard;
  } steps[] = {
      {{TileState::kPass, TileState::kWorking}, {}},  // as the window opens: nothing
      {{TileState::kPass, TileState::kFail}, {TileState::kFail}},
      {{TileState::kPass, TileState::kFail}, {}},  // held: not again
      {{TileState::kEmpty, TileState::kEmpty}, {}},
      {{TileState::kPass, TileState::kEmpty}, {TileState::kPass}},
      {{TileState::kWorking, TileState::kWorking}, {}},
      {{TileState::kPass, TileState::kFail}, {TileState::kFail}},
  };
  for (const bool sounds : {true, false}) {
    SCOPED_TRACE(sounds ? "sounds on" : "sounds off");
    std::vector<TileState> heard;
    StationWindowWin32Options options;
    options.play = [&heard](TileState state) { heard.push_back(state); };
    StationHeading heading;
    heading.sounds = sounds;
    StationView view = ViewOf({1, 2});
    view.tiles[0].state = steps[0].states[0];
    view.tiles[1].state = steps[0].states[1];
    controls.Set(view);
    auto window = Open(heading, options);
    for (const auto& step : steps) {
      view.tiles[0].state = step.states[0];
      view.tiles[1].state = step.states[1];
      controls.Set(view);
      window->Refresh();
      EXPECT_EQ(heard, sounds ? step.heard : std::vector<TileState>{});
      heard.clear();
    }
  }
}

// As square a grid as the number of slots allows, in the slots' order, inside the window.
TEST_F(StationWindowTest, TilesLieInAGridAsSquareAsPossibleInTheirOrder) {
  controls.Set(ViewOf({4, 1, 9, 2, 3}));
  auto window = Open();
  RECT client;
  GetClientRect(window->Handle(), &client);
  std::vector<RECT> places;
  for (int slot : {4, 1, 9, 2, 3}) {
    RECT place;
    GetWindowRect(window->TileOf(slot), &place);
    MapWindowPoints(nullptr, window->Handle(), reinterpret_cast<POINT*>(&place), 2);
    EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= client.right &&
                place.bottom <= client.bottom);
    EXPECT_GT(place.right - place.left, 100);
    EXPECT_GT(place.bottom - place.top, 100);
    places.push_back(place);
  }
  // Three columns, two rows.
  EXPECT_EQ(places[0].top, places[2].top);
  EXPECT_LT(places[0].left, places[1].left);
  EXPECT_LT(places[1].left, places[2].left);
  EXPECT_EQ(places[3].left, places[0].left);
  EXPECT_GE(places[3].top, places[0].bottom);
  EXPECT_EQ(places[4].left, places[1].left);
}

// A window's place in its parent's client area.
RECT PlaceOf(HWND window) {
  RECT place;
  GetWindowRect(window, &place);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// The adapters plugged in that are no slot are muted tiles after the slots, in the view's order:
// grey, saying what they are, with nothing to press and no number.
TEST_F(StationWindowTest, OtherAdaptersAreMutedTilesAfterTheSlotsWithNothingToPress) {
  StationView view = ViewOf({1, 2, 3});
  view.otherAdapters = {{"COM9", "1-1.4:1.0"}, {"COM12", ""}};
  controls.Set(view);
  StationHeading heading;
  heading.probe = false;  // the digits start slots
  auto window = Open(heading, {}, true);
  const std::vector<HWND> muted = window->OtherAdapterTiles();
  ASSERT_EQ(muted.size(), 2u);
  EXPECT_EQ(TextOf(muted[0]), L"COM9\nnot a slot of this station\nusb:1-1.4:1.0");
  EXPECT_EQ(TextOf(muted[1]), L"COM12\nnot a slot of this station");
  // Two columns: the first muted tile beside slot 3, the second below them, at the left.
  const RECT slot1 = PlaceOf(window->TileOf(1));
  const RECT slot2 = PlaceOf(window->TileOf(2));
  const RECT slot3 = PlaceOf(window->TileOf(3));
  const RECT first = PlaceOf(muted[0]);
  const RECT second = PlaceOf(muted[1]);
  EXPECT_EQ(first.top, slot3.top);
  EXPECT_EQ(first.left, slot2.left);
  EXPECT_EQ(second.left, slot1.left);
  EXPECT_GE(second.top, slot3.bottom);
  RECT client;
  GetClientRect(window->Handle(), &client);
  EXPECT_LE(second.bottom, client.bottom);
  // A row of muted tiles alone is lower than a row of slots.
  EXPECT_LT(second.bottom - second.top, slot3.bottom - slot3.top);
  for (const HWND tile : muted) {
    EXPECT_EQ(GetWindow(tile, GW_CHILD), nullptr);  // no button
    EXPECT_FALSE(IsWindowEnabled(tile));            // takes no click and no focus
    EXPECT_TRUE(Visible(tile));
    const COLORREF painted = PaintedAt(tile, 5, 5);
    EXPECT_EQ(GetRValue(painted), GetGValue(painted));
    EXPECT_EQ(GetGValue(painted), GetBValue(painted));
    for (const TileState state :
         {TileState::kEmpty, TileState::kWorking, TileState::kPass, TileState::kFail,
          TileState::kInDoubt, TileState::kPaused, TileState::kLost}) {
      const TileColour colour = ColourOf(state);
      EXPECT_NE(painted, RGB(colour.red, colour.green, colour.blue)) << WordOf(state);
    }
    SendMessageW(tile, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    SendMessageW(tile, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  }
  // The digit of the cell after the last slot is no slot's.
  PostMessageW(window->Handle(), WM_KEYDOWN, '4', 0);
  PostMessageW(window->Handle(), WM_KEYDOWN, '5', 0);
  window->ProcessMessages();
  EXPECT_EQ(controls.TakePresses(), std::vector<std::string>{});
}

// As adapters come and go the muted tiles follow the list; the slots' tiles stay the same
// windows in the same cells, showing what they showed.
TEST_F(StationWindowTest, MutedTilesFollowTheListAndLeaveTheSlotsTilesAsTheyWere) {
  StationView view = ViewOf({1, 2, 3, 4});
  view.tiles[1] = TileOf(2, TileState::kWorking);
  view.tiles[1].step = 2;
  view.tiles[1].steps = 5;
  controls.Set(view);
  auto window = Open();
  std::vector<HWND> slots;
  std::vector<std::wstring> texts;
  for (int slot : {1, 2, 3, 4}) {
    slots.push_back(window->TileOf(slot));
    texts.push_back(TextOf(window->TileOf(slot)));
  }
  const RECT first = PlaceOf(slots[0]);
  const std::vector<std::vector<OtherAdapter>> lists = {
      {{"COM7", "2-1"}},
      {{"COM7", "2-1"}, {"COM8", ""}, {"COM15", "2-3"}},
      {{"COM8", ""}, {"COM15", "2-3"}},  // the first one pulled out
      {},
      {{"COM21", ""}},
  };
  for (const std::vector<OtherAdapter>& list : lists) {
    SCOPED_TRACE(testing::Message() << list.size() << " other adapters");
    view.otherAdapters = list;
    controls.Set(view);
    window->Refresh();
    const std::vector<HWND> muted = window->OtherAdapterTiles();
    ASSERT_EQ(muted.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::wstring text = TextOf(muted[i]);
      EXPECT_EQ(text.substr(0, text.find(L'\n')), WideOf(list[i].name));
      EXPECT_EQ(text.find(L"usb:") != std::wstring::npos, !list[i].usbLocation.empty());
      if (i > 0) {  // in the list's order, row by row
        const RECT before = PlaceOf(muted[i - 1]);
        const RECT place = PlaceOf(muted[i]);
        EXPECT_TRUE(place.top > before.top ||
                    (place.top == before.top && place.left > before.left));
      }
    }
    EXPECT_EQ(PlaceOf(window->TileOf(1)).left, first.left);
    EXPECT_EQ(PlaceOf(window->TileOf(1)).top, first.top);
    for (int slot : {1, 2, 3, 4}) {
      const std::size_t i = static_cast<std::size_t>(slot - 1);
      EXPECT_EQ(window->TileOf(slot), slots[i]);
      EXPECT_TRUE(IsWindow(slots[i]));
      EXPECT_EQ(TextOf(slots[i]), texts[i]);
    }
    // Two columns of slots, whatever the muted tiles.
    EXPECT_EQ(PlaceOf(slots[2]).left, first.left);
    EXPECT_EQ(PlaceOf(slots[1]).top, first.top);
    for (const HWND tile : muted) EXPECT_GE(PlaceOf(tile).top, PlaceOf(slots[3]).bottom);
  }
  // The slots' buttons still reach the engine.
  SendMessageW(window->ButtonOf(4, Button::kPause), BM_CLICK, 0, 0);
  window->ProcessMessages();
  EXPECT_EQ(controls.TakePresses(), std::vector<std::string>{"pause 4"});

  // The same list again keeps the muted tiles themselves; a slot's news still shows when the
  // list changes with it.
  const std::vector<HWND> kept = window->OtherAdapterTiles();
  window->Refresh();
  EXPECT_EQ(window->OtherAdapterTiles(), kept);
  view.tiles[1] = TileOf(2, TileState::kPass);
  view.otherAdapters = {{"COM22", ""}};
  controls.Set(view);
  window->Refresh();
  EXPECT_TRUE(Contains(TextOf(slots[1]), "PASS"));
  ASSERT_EQ(window->OtherAdapterTiles().size(), 1u);
  EXPECT_EQ(TextOf(window->OtherAdapterTiles()[0]), L"COM22\nnot a slot of this station");
}

// Other slots: the muted tiles are placed after the new slots.
TEST_F(StationWindowTest, MutedTilesMoveBehindTheSlotsWhenTheSlotsChange) {
  StationView view = ViewOf({1});
  view.otherAdapters = {{"COM30", ""}};
  controls.Set(view);
  auto window = Open();
  ASSERT_EQ(window->OtherAdapterTiles().size(), 1u);
  EXPECT_GE(PlaceOf(window->OtherAdapterTiles()[0]).top, PlaceOf(window->TileOf(1)).bottom);
  StationView more = ViewOf({1, 2, 3, 4, 5});
  more.otherAdapters = view.otherAdapters;
  controls.Set(more);
  window->Refresh();
  ASSERT_EQ(window->OtherAdapterTiles().size(), 1u);
  const RECT muted = PlaceOf(window->OtherAdapterTiles()[0]);
  EXPECT_EQ(muted.top, PlaceOf(window->TileOf(4)).top);
  EXPECT_GT(muted.left, PlaceOf(window->TileOf(5)).left);
}

#ifdef BLECONF_STATION_EXE
// bleconf-station.exe carries the programs' resources: version, manifest and icon.
TEST(StationProgram, HasTheProgramsResources) {
  const HMODULE program = LoadLibraryExW(WideOf(BLECONF_STATION_EXE).c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  const auto has = [program](int type, int name) {
    return FindResourceW(program, MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(type)) != nullptr;
  };
  EXPECT_TRUE(has(16, VS_VERSION_INFO));  // RT_VERSION
  EXPECT_TRUE(has(24, 1));                // RT_MANIFEST
  EXPECT_TRUE(has(14, 1));                // RT_GROUP_ICON: the first icon, the shell's
  FreeLibrary(program);
}
#endif

}  // namespace
