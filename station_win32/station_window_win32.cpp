#include "station_win32/station_window_win32.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "station/line/tones.h"

struct StationWindowWin32::TileWindow {
  StationWindowWin32* owner = nullptr;
  int slot = 0;
  HWND window = nullptr;
  HWND start = nullptr;
  HWND pause = nullptr;
  HWND retrySame = nullptr;
  HWND putAside = nullptr;
  // What the tile paints, and its colours.
  std::wstring number;
  std::wstring word;
  std::wstring details;
  std::wstring advice;
  COLORREF background = RGB(0x9E, 0x9E, 0x9E);
  COLORREF text = RGB(0, 0, 0);
  HBRUSH brush = nullptr;  // the background, also behind the buttons' corners
};

// An adapter that is no slot of the station, as a muted tile.
struct StationWindowWin32::OtherWindow {
  StationWindowWin32* owner = nullptr;
  HWND window = nullptr;
  std::wstring name;
  std::vector<std::wstring> notes;  // in smaller type, a line each
};

namespace {

constexpr wchar_t kFrameClass[] = L"BleconfStation";
constexpr wchar_t kTileClass[] = L"BleconfStationTile";
constexpr wchar_t kBannerClass[] = L"BleconfStationBanner";
constexpr wchar_t kOtherClass[] = L"BleconfStationOtherAdapter";
constexpr wchar_t kTitle[] = L"bleconf-station";
constexpr UINT kNotified = WM_APP + 1;  // posted by Notify(), at most one pending
constexpr UINT kFinished = WM_APP + 2;  // posted once the engine has finished
constexpr UINT_PTR kFrameTimer = 1;
// Refreshes come this far apart at most: one a frame.
constexpr std::chrono::milliseconds kFrame{16};
// The failures by cause the heading names, the most frequent first.
constexpr std::size_t kCausesShown = 3;

// Pixel sizes read from two metres away (the Qt view's).
// Where a tile's text does not fit in them, it is shown smaller rather than cut: at these
// percentages of the sizes, the first that fits.
constexpr int kWordPixels = 46;
constexpr int kDetailsPixels = 28;
constexpr int kAdvicePixels = 22;
constexpr int kButtonPixels = 20;
constexpr int kTitlePixels = 30;
constexpr int kSourcePixels = 22;
constexpr int kFigurePixels = 24;
constexpr int kCausesPixels = 20;
constexpr int kBannerPixels = 26;
// A muted tile's type: smaller than a slot's, so that the eye goes to the slots.
constexpr int kOtherNamePixels = 26;
constexpr int kOtherNotePixels = 18;
constexpr int kTileFontScales[] = {100, 80, 65, 50};

// Places in the window and in a tile, in pixels.
constexpr int kMargin = 12;
constexpr int kSpacing = 10;
constexpr int kFigureSpacing = 28;
constexpr int kBannerPadding = 8;
constexpr int kTilePadX = 14;
constexpr int kTilePadTop = 10;
constexpr int kTilePadBottom = 12;
constexpr int kTileBorder = 2;
constexpr int kNumberWidth = 70;
constexpr int kButtonHeight = 52;
constexpr int kButtonPadX = 32;

enum ButtonId : int { kStartId = 1, kPauseId, kRetrySameId, kPutAsideId };

const wchar_t kPoolAwayText[] = L"POOL AWAY: no new unit starts; results wait";
const wchar_t kPoolEmptyText[] = L"POOL EMPTY";
const COLORREF kAmber = RGB(0xF0, 0xA0, 0x00);
const COLORREF kRed = RGB(0xC6, 0x28, 0x28);
const COLORREF kBlue = RGB(0x1E, 0x63, 0xC8);
// A muted tile: pale grey, unlike every slot's state, with dark grey text and border.
const COLORREF kOtherBackground = RGB(0xE6, 0xE6, 0xE6);
const COLORREF kOtherText = RGB(0x5A, 0x5A, 0x5A);
constexpr int kOtherBorder = 1;

HFONT NewFont(int pixels, bool bold) {
  return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
}

COLORREF ColorRefOf(TileColour colour) {
  return RGB(colour.red, colour.green, colour.blue);
}

// The relative luminance of a colour, as the contrast of two colours is measured.
double Luminance(COLORREF colour) {
  const auto linear = [](int channel) {
    const double value = channel / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) +
         0.0722 * linear(GetBValue(colour));
}

std::wstring Number(long long value) {
  return std::to_wstring(value);
}

std::wstring YieldText(const std::optional<double>& yield) {
  if (!yield) return L"\u2014";
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%.1f %%", *yield * 100);
  return text;
}

std::wstring CausesText(const std::vector<std::pair<std::string, int>>& causes) {
  if (causes.empty()) return L"Failures: none";
  std::wstring text = L"Failures: ";
  for (std::size_t i = 0; i < causes.size() && i < kCausesShown; ++i) {
    if (i > 0) text += L"  \u00B7  ";
    text += WideOf(causes[i].first) + L' ' + Number(causes[i].second);
  }
  if (causes.size() > kCausesShown) text += L"  \u00B7  \u2026";
  return text;
}

// What the operator needs to know of the unit on the slot, one item a line.
std::wstring DetailsOf(const Tile& tile) {
  std::wstring lines;
  const auto add = [&lines](const std::wstring& line) {
    if (!lines.empty()) lines += L'\n';
    lines += line;
  };
  switch (tile.state) {
    case TileState::kWorking:
      add(L"step " + Number(tile.step) + L" of " + Number(tile.steps));
      break;
    case TileState::kPass:
      if (tile.values.name) add(L"Name  " + WideOf(*tile.values.name));
      if (tile.values.mac) add(L"MAC  " + WideOf(*tile.values.mac));
      if (tile.values.minor) add(L"Minor  " + WideOf(*tile.values.minor));
      break;
    case TileState::kFail:
    case TileState::kInDoubt:
      add(WideOf(tile.cause));
      break;
    case TileState::kLost:
      if (tile.heldInDoubt) add(WideOf(tile.cause));
      break;
    default:
      break;
  }
  return lines;
}

std::wstring WindowTextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

// Sets a control's text only when it differs: a static control repaints on every set.
void SetText(HWND window, const std::wstring& text) {
  if (WindowTextOf(window) != text) SetWindowTextW(window, text.c_str());
}

// The extent of a text in a font: on one line for width 0, else wrapped at that width.
SIZE Measure(HWND window, HFONT font, const std::wstring& text, int width = 0) {
  const HDC dc = GetDC(window);
  const HGDIOBJ before = SelectObject(dc, font);
  RECT extent{0, 0, width, 0};
  const UINT format = DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &extent, format);
  SelectObject(dc, before);
  ReleaseDC(window, dc);
  return {extent.right - extent.left, extent.bottom - extent.top};
}

// Draws a text wrapped into the rectangle's width from its top; returns the height it took.
int DrawWrapped(HDC dc, HFONT font, const std::wstring& text, RECT area) {
  if (text.empty()) return 0;
  SelectObject(dc, font);
  RECT measured = area;
  DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  DrawTextW(dc, text.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX);
  return measured.bottom - measured.top;
}

// Whether the window is to be shown, also while its parent is hidden.
bool Shown(HWND window) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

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

void Place(HWND window, int left, int top, int width, int height) {
  // A control that grows is drawn anew whole: the bits kept from its old size hold its text as
  // it was wrapped there (a figure that grew from "\u2014" to "100.0 %" lost its first digit).
  SetWindowPos(window, nullptr, left, top, std::max(width, 0), std::max(height, 0),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

}  // namespace

std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

COLORREF TextColourOn(COLORREF background) {
  const double luminance = Luminance(background);
  // The contrast ratio of black on it against that of white on it.
  const double onBlack = (luminance + 0.05) / 0.05;
  const double onWhite = 1.05 / (luminance + 0.05);
  return onBlack >= onWhite ? RGB(0, 0, 0) : RGB(0xFF, 0xFF, 0xFF);
}

StationWindowWin32::StationWindowWin32(HINSTANCE instance, StationControls& controls,
                                       StationHeading heading, StationWindowWin32Options options)
    : instance_(instance),
      controls_(controls),
      station_(std::move(heading)),
      options_(std::move(options)) {
  WNDCLASSEXW frameClass{};
  frameClass.cbSize = sizeof frameClass;
  frameClass.lpfnWndProc = FrameProc;
  frameClass.hInstance = instance;
  frameClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  frameClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frameClass.lpszClassName = kFrameClass;
  RegisterClassExW(&frameClass);
  WNDCLASSEXW tileClass = frameClass;
  tileClass.lpfnWndProc = TileProc;
  tileClass.hIcon = nullptr;
  tileClass.hbrBackground = nullptr;  // painted whole in WM_PAINT
  tileClass.lpszClassName = kTileClass;
  RegisterClassExW(&tileClass);
  WNDCLASSEXW bannerClass = tileClass;
  bannerClass.lpfnWndProc = BannerProc;
  bannerClass.cbWndExtra = sizeof(LONG_PTR);  // the font
  bannerClass.lpszClassName = kBannerClass;
  RegisterClassExW(&bannerClass);
  WNDCLASSEXW otherClass = tileClass;
  otherClass.lpfnWndProc = OtherProc;
  otherClass.lpszClassName = kOtherClass;
  RegisterClassExW(&otherClass);

  for (const int percent : kTileFontScales) {
    tileFonts_.push_back({NewFont(kWordPixels * percent / 100, true),
                          NewFont(kDetailsPixels * percent / 100, true),
                          NewFont(kAdvicePixels * percent / 100, false)});
  }
  buttonFont_ = NewFont(kButtonPixels, true);
  titleFont_ = NewFont(kTitlePixels, true);
  sourceFont_ = NewFont(kSourcePixels, false);
  figureFont_ = NewFont(kFigurePixels, true);
  causesFont_ = NewFont(kCausesPixels, false);
  bannerFont_ = NewFont(kBannerPixels, true);
  otherNameFont_ = NewFont(kOtherNamePixels, true);
  otherNoteFont_ = NewFont(kOtherNotePixels, false);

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

  const std::wstring title = std::wstring(kTitle) + L" \u2014 " + WideOf(station_.fileName);
  frame_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, title.c_str(),
                           WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                           1280, 800, nullptr, nullptr, instance, this);
  if (frame_ == nullptr) throw std::runtime_error("the station window cannot be created");
  CreateHeading();
  Refresh();
}

StationWindowWin32::~StationWindowWin32() {
  if (finisher_.joinable()) finisher_.join();
  if (playing_) PlaySoundW(nullptr, nullptr, 0);  // nothing plays from freed bytes
  if (frame_ != nullptr && IsWindow(frame_)) DestroyWindow(frame_);
  for (const auto& tile : tiles_) DeleteObject(tile->brush);
  for (const TileFonts& fonts : tileFonts_) {
    for (HFONT font : {fonts.word, fonts.details, fonts.advice}) DeleteObject(font);
  }
  for (HFONT font : {buttonFont_, titleFont_, sourceFont_, figureFont_, causesFont_, bannerFont_,
                     otherNameFont_, otherNoteFont_}) {
    DeleteObject(font);
  }
}

void StationWindowWin32::CreateHeading() {
  struct Item {
    HFONT font;
    COLORREF banner;  // the background of a banner; CLR_INVALID: a plain line of text
    const wchar_t* text;
  };
  const Item items[] = {
      {titleFont_, CLR_INVALID, nullptr},   // kFileName
      {sourceFont_, CLR_INVALID, nullptr},  // kSource
      {figureFont_, CLR_INVALID, nullptr},  // kLeft
      {figureFont_, CLR_INVALID, nullptr},  // kPassed
      {figureFont_, CLR_INVALID, nullptr},  // kFailed
      {figureFont_, CLR_INVALID, nullptr},  // kInDoubt
      {figureFont_, CLR_INVALID, nullptr},  // kYield
      {figureFont_, CLR_INVALID, nullptr},  // kRate
      {causesFont_, CLR_INVALID, nullptr},  // kCauses
      {bannerFont_, kAmber, kPoolAwayText}, {bannerFont_, kRed, kPoolEmptyText},
      {bannerFont_, kRed, nullptr},   // kAlert
      {bannerFont_, kBlue, nullptr},  // kClosing
  };
  for (const Item& item : items) {
    const bool banner = item.banner != CLR_INVALID;
    HWND control = CreateWindowExW(0, banner ? kBannerClass : L"STATIC",
                                   item.text != nullptr ? item.text : L"",
                                   WS_CHILD | (banner ? 0 : WS_VISIBLE | SS_LEFT | SS_NOPREFIX), 0,
                                   0, 0, 0, frame_, nullptr, instance_, nullptr);
    if (control == nullptr) throw std::runtime_error("the station window's heading failed");
    if (banner) SetWindowLongPtrW(control, GWLP_USERDATA, static_cast<LONG_PTR>(item.banner));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(item.font), FALSE);
    headingItems_.push_back(control);
  }
  SetText(HeadingOf(Heading::kFileName), WideOf(station_.fileName));
  SetText(HeadingOf(Heading::kSource), WideOf(station_.source));
}

void StationWindowWin32::Show(int showCommand) {
  ShowWindow(frame_, showCommand);
  UpdateWindow(frame_);
}

int StationWindowWin32::Run() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 1;
    Dispatch(message);
  }
}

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
  if (TakeKey(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Without a probe the keyboard starts slots: a digit its slot, Space every slot. Taken before a
// focused button sees them, so that Space never presses the button last clicked.
bool StationWindowWin32::TakeKey(const MSG& message) {
  if (station_.probe || finishing_ || message.message != WM_KEYDOWN) return false;
  if (message.hwnd != frame_ && !IsChild(frame_, message.hwnd)) return false;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  const WPARAM key = message.wParam;
  if (key == VK_SPACE) {
    controls_.PressStartAll();
    return true;
  }
  int slot = 0;
  if (key >= '1' && key <= '9') slot = static_cast<int>(key - '0');
  if (key >= VK_NUMPAD1 && key <= VK_NUMPAD9) slot = static_cast<int>(key - VK_NUMPAD0);
  if (slot == 0) return false;
  if (FindTile(slot) != nullptr) controls_.PressStart(slot);
  return true;
}

void StationWindowWin32::Notify() {
  // Only the first notification after a refresh posts one; the rest ride on it.
  if (notified_.exchange(true)) return;
  PostMessageW(frame_, kNotified, 0, 0);
}

void StationWindowWin32::Refresh() {
  // Cleared before reading, so that news arriving while the view is read gets a refresh too.
  notified_ = false;
  if (frameTimer_) KillTimer(frame_, kFrameTimer);
  frameTimer_ = false;
  lastRefresh_ = std::chrono::steady_clock::now();
  ++refreshes_;
  const StationView view = controls_.View();

  bool sameSlots = tiles_.size() == view.tiles.size();
  for (std::size_t i = 0; sameSlots && i < tiles_.size(); ++i) {
    sameSlots = tiles_[i]->slot == view.tiles[i].slot;
  }
  if (!sameSlots) RebuildTiles(view);
  if (!sameSlots || view.otherAdapters != othersShown_) RebuildOthers(view.otherAdapters);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    ShowTile(*tiles_[i], view.tiles[i], i < view.presses.size() ? view.presses[i] : TilePresses{});
  }
  ShowHeading(view);
  PlaySounds(view);
  Layout();
}

void StationWindowWin32::RebuildTiles(const StationView& view) {
  for (const auto& tile : tiles_) {
    DestroyWindow(tile->window);
    DeleteObject(tile->brush);
  }
  tiles_.clear();
  for (const Tile& shown : view.tiles) {
    auto tile = std::make_unique<TileWindow>();
    tile->owner = this;
    tile->slot = shown.slot;
    tile->number = Number(shown.slot);
    tile->window = CreateWindowExW(WS_EX_CONTROLPARENT, kTileClass, L"",
                                   WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, frame_,
                                   nullptr, instance_, tile.get());
    if (tile->window == nullptr) throw std::runtime_error("a station tile cannot be created");
    const auto button = [&](const wchar_t* text, int id, bool visible) {
      HWND made = CreateWindowExW(
          0, L"BUTTON", text, WS_CHILD | BS_PUSHBUTTON | (visible ? WS_VISIBLE : 0), 0, 0, 0, 0,
          tile->window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
      SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_), FALSE);
      return made;
    };
    tile->start = button(L"Start", kStartId, !station_.probe);
    tile->pause = button(L"Pause", kPauseId, true);
    tile->retrySame = button(L"Retry same identity", kRetrySameId, false);
    tile->putAside = button(L"Put aside", kPutAsideId, false);
    tiles_.push_back(std::move(tile));
  }
}

void StationWindowWin32::RebuildOthers(const std::vector<OtherAdapter>& others) {
  for (const auto& other : others_) DestroyWindow(other->window);
  others_.clear();
  for (const OtherAdapter& adapter : others) {
    auto other = std::make_unique<OtherWindow>();
    other->owner = this;
    other->name = WideOf(adapter.name);
    other->notes.push_back(L"not a slot of this station");
    if (!adapter.usbLocation.empty()) other->notes.push_back(L"usb:" + WideOf(adapter.usbLocation));
    std::wstring all = other->name;
    for (const std::wstring& note : other->notes) all += L'\n' + note;
    // Disabled: nothing on it takes a click or the focus.
    other->window =
        CreateWindowExW(0, kOtherClass, all.c_str(), WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, 0,
                        0, frame_, nullptr, instance_, other.get());
    if (other->window == nullptr) throw std::runtime_error("a station tile cannot be created");
    others_.push_back(std::move(other));
  }
  othersShown_ = others;
}

void StationWindowWin32::ShowTile(TileWindow& tile, const Tile& shown, const TilePresses& presses) {
  const COLORREF background = ColorRefOf(ColourOf(shown.state));
  if (tile.brush == nullptr || background != tile.background) {
    DeleteObject(tile.brush);
    tile.brush = CreateSolidBrush(background);
  }
  tile.background = background;
  tile.text = TextColourOn(background);
  tile.word = WideOf(SymbolOf(shown.state)) + L' ' + WideOf(WordOf(shown.state));
  tile.details = DetailsOf(shown);
  tile.advice = WideOf(AdviceOf(shown));
  // The tile's text is everything it shows, a line each, for whoever reads the window's texts.
  std::wstring all = tile.number + L'\n' + tile.word;
  for (const std::wstring* part : {&tile.details, &tile.advice}) {
    if (!part->empty()) all += L'\n' + *part;
  }
  SetText(tile.window, all);

  EnableWindow(tile.start, presses.mayStart);
  EnableWindow(tile.pause, presses.mayPause);
  SetText(tile.pause, shown.state == TileState::kPaused ? L"Resume" : L"Pause");
  const bool inDoubt = shown.state == TileState::kInDoubt;
  ShowWindow(tile.retrySame, inDoubt ? SW_SHOWNA : SW_HIDE);
  ShowWindow(tile.putAside, inDoubt ? SW_SHOWNA : SW_HIDE);
  InvalidateRect(tile.window, nullptr, FALSE);
}

void StationWindowWin32::ShowHeading(const StationView& view) {
  SetText(HeadingOf(Heading::kLeft),
          L"Identities left  " + (view.identitiesLeft ? Number(*view.identitiesLeft) : L"\u2014"));
  SetText(HeadingOf(Heading::kPassed), L"Pass  " + Number(view.passed));
  SetText(HeadingOf(Heading::kFailed), L"Fail  " + Number(view.failed));
  SetText(HeadingOf(Heading::kInDoubt), L"In doubt  " + Number(view.inDoubt));
  SetText(HeadingOf(Heading::kYield), L"First-pass yield  " + YieldText(view.firstPassYield));
  SetText(HeadingOf(Heading::kRate), Number(std::lround(view.unitsPerHour)) + L" units/h");
  SetText(HeadingOf(Heading::kCauses), CausesText(view.failuresByCause));
  SetText(HeadingOf(Heading::kAlert), WideOf(view.alert));
  if (finishing_) {
    const std::wstring busy = Number(view.busy);
    SetText(HeadingOf(Heading::kClosing),
            view.busy == 0   ? L"CLOSING: finishing\u2026"
            : view.busy == 1 ? L"CLOSING once 1 unit on the wire has finished"
                             : L"CLOSING once " + busy + L" units on the wire have finished");
  }
  const auto show = [this](Heading item, bool visible) {
    ShowWindow(HeadingOf(item), visible ? SW_SHOWNA : SW_HIDE);
    if (visible) InvalidateRect(HeadingOf(item), nullptr, TRUE);
  };
  show(Heading::kPoolAway, view.source == SourceStanding::kAway);
  show(Heading::kPoolEmpty, view.source == SourceStanding::kEmpty);
  show(Heading::kAlert, !view.alert.empty());
  show(Heading::kClosing, finishing_);
}

void StationWindowWin32::PlaySounds(const StationView& view) {
  const ResultNews::News news = resultNews_.Since(view.tiles);
  if (!station_.sounds || !options_.play) return;
  // One sound at a time plays: a failure in the same moment as a pass is the one to hear.
  if (news.fail) {
    options_.play(TileState::kFail);
  } else if (news.pass) {
    options_.play(TileState::kPass);
  }
}

void StationWindowWin32::Layout() {
  RECT client;
  GetClientRect(frame_, &client);
  const int width = client.right - client.left;
  const int inner = std::max(width - 2 * kMargin, 0);
  int y = kMargin;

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
  Place(HeadingOf(Heading::kFileName), kMargin, y + firstRow - name.cy, name.cx, name.cy);
  const int sourceLeft = kMargin + name.cx + 24;
  Place(HeadingOf(Heading::kSource), sourceLeft, y + firstRow - source.cy,
        std::min<int>(source.cx, width - kMargin - left.cx - 24 - sourceLeft), source.cy);
  Place(HeadingOf(Heading::kLeft), width - kMargin - left.cx, y + firstRow - left.cy, left.cx,
        left.cy);
  y += firstRow + 4;

  int x = kMargin;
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
  Place(HeadingOf(Heading::kCauses), kMargin, y, inner, causes.cy);
  y += causes.cy + kSpacing;

  for (Heading item :
       {Heading::kPoolAway, Heading::kPoolEmpty, Heading::kAlert, Heading::kClosing}) {
    const HWND banner = HeadingOf(item);
    if (!Shown(banner)) continue;
    const SIZE text = sizeOf(item, std::max(inner - 2 * kBannerPadding, 1));
    const int height = text.cy + 2 * kBannerPadding;
    Place(banner, kMargin, y, inner, height);
    y += height + kSpacing;
  }

  if (tiles_.empty() && others_.empty()) return;
  // The columns are the slots' alone, and the muted tiles take the cells after the slots', so
  // that an adapter plugged in or pulled out never moves a slot's tile to another cell.
  const int slots = static_cast<int>(tiles_.size());
  const int count = slots + static_cast<int>(others_.size());
  const int columns =
      options_.columns > 0
          ? options_.columns
          : std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(slots)))));
  const int rows = (count + columns - 1) / columns;
  const int slotRows = (slots + columns - 1) / columns;
  const int otherRows = rows - slotRows;
  const int tileWidth = (inner - (columns - 1) * kSpacing) / columns;
  const int height = std::max<int>(client.bottom - y - kMargin, 0) - (rows - 1) * kSpacing;
  // The rows of slots share the height; a row of muted tiles alone takes only what it needs,
  // unless the window is too low for that.
  int otherHeight = OtherRowHeight();
  int slotHeight = slotRows > 0 ? (height - otherRows * otherHeight) / slotRows : 0;
  if (slotRows > 0 && slotHeight < otherHeight) slotHeight = otherHeight = height / rows;
  const auto place = [&](HWND window, int index) {
    const int row = index / columns;
    const int top = y + std::min(row, slotRows) * (slotHeight + kSpacing) +
                    std::max(row - slotRows, 0) * (otherHeight + kSpacing);
    Place(window, kMargin + (index % columns) * (tileWidth + kSpacing), top, tileWidth,
          row < slotRows ? slotHeight : otherHeight);
  };
  for (int i = 0; i < slots; ++i) {
    TileWindow& tile = *tiles_[static_cast<std::size_t>(i)];
    place(tile.window, i);
    LayoutTile(tile);
  }
  for (std::size_t i = 0; i < others_.size(); ++i) {
    place(others_[i]->window, slots + static_cast<int>(i));
    InvalidateRect(others_[i]->window, nullptr, FALSE);
  }
}

int StationWindowWin32::OtherRowHeight() const {
  return kTilePadTop + Measure(frame_, otherNameFont_, L"Ag").cy +
         2 * Measure(frame_, otherNoteFont_, L"Ag").cy + 8 + kTilePadBottom;
}

// The buttons along the tile's bottom: Start on the left and Pause on the right, and the two
// decisions on a unit in doubt above them.
void StationWindowWin32::LayoutTile(TileWindow& tile) {
  RECT client;
  GetClientRect(tile.window, &client);
  const int width = client.right;
  const auto widthOf = [&](const std::wstring& text) {
    return static_cast<int>(Measure(tile.window, buttonFont_, text).cx) + kButtonPadX;
  };
  const int bottomRow = client.bottom - kTilePadBottom - kButtonHeight;
  const int half = (width - 2 * kTilePadX - kSpacing) / 2;
  Place(tile.start, kTilePadX, bottomRow, std::min(widthOf(L"Start"), half), kButtonHeight);
  const int pauseWidth = std::min(std::max(widthOf(L"Pause"), widthOf(L"Resume")), half);
  Place(tile.pause, width - kTilePadX - pauseWidth, bottomRow, pauseWidth, kButtonHeight);
  // The two decisions share the row as their captions need, or in their proportion where the
  // row is too narrow for both.
  const int doubtRow = bottomRow - kSpacing - kButtonHeight;
  const int row = std::max(width - 2 * kTilePadX - kSpacing, 0);
  int retryWidth = widthOf(L"Retry same identity");
  int asideWidth = widthOf(L"Put aside");
  if (retryWidth + asideWidth > row) {
    const int both = retryWidth + asideWidth;
    retryWidth = row * retryWidth / both;
    asideWidth = row - retryWidth;
  }
  Place(tile.retrySame, kTilePadX, doubtRow, retryWidth, kButtonHeight);
  Place(tile.putAside, kTilePadX + retryWidth + kSpacing, doubtRow, asideWidth, kButtonHeight);
  InvalidateRect(tile.window, nullptr, FALSE);
}

void StationWindowWin32::PaintTile(TileWindow& tile) {
  PAINTSTRUCT paint;
  const HDC screen = BeginPaint(tile.window, &paint);
  RECT client;
  GetClientRect(tile.window, &client);
  // Drawn off screen first, so that a tile changing many times a second never flickers.
  const HDC dc = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<int>(client.right, 1),
                                                std::max<int>(client.bottom, 1));
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const HGDIOBJ oldFont = SelectObject(dc, tileFonts_.front().word);

  const HBRUSH border = CreateSolidBrush(tile.text);
  FillRect(dc, &client, border);
  RECT inside{client.left + kTileBorder, client.top + kTileBorder, client.right - kTileBorder,
              client.bottom - kTileBorder};
  FillRect(dc, &inside, tile.brush);
  DeleteObject(border);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, tile.text);

  // The text stops above the buttons shown.
  int textBottom = client.bottom - kTilePadBottom;
  for (HWND button : {tile.start, tile.pause, tile.retrySame, tile.putAside}) {
    if (!Shown(button)) continue;
    RECT place;
    GetWindowRect(button, &place);
    MapWindowPoints(nullptr, tile.window, reinterpret_cast<POINT*>(&place), 2);
    textBottom = std::min<int>(textBottom, place.top - 6);
  }
  IntersectClipRect(dc, kTileBorder, kTileBorder, client.right - kTileBorder, textBottom);

  // The largest fonts in which the whole text fits above the buttons.
  const int textWidth = std::max<int>(client.right - 2 * kTilePadX, 1);
  const TileFonts* fonts = &tileFonts_.back();
  for (const TileFonts& candidate : tileFonts_) {
    int height = kTilePadTop + Measure(tile.window, candidate.word, tile.number).cy + 6;
    if (!tile.details.empty()) {
      height += Measure(tile.window, candidate.details, tile.details, textWidth).cy + 6;
    }
    if (!tile.advice.empty())
      height += Measure(tile.window, candidate.advice, tile.advice, textWidth).cy;
    if (height <= textBottom) {
      fonts = &candidate;
      break;
    }
  }
  const SIZE number = Measure(tile.window, fonts->word, tile.number);
  RECT top{kTilePadX, kTilePadTop, client.right - kTilePadX, textBottom};
  SelectObject(dc, fonts->word);
  DrawTextW(dc, tile.number.c_str(), -1, &top, DT_SINGLELINE | DT_NOPREFIX);
  top.left += std::max<int>(kNumberWidth, number.cx + 16);
  DrawTextW(dc, tile.word.c_str(), -1, &top, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  int y = kTilePadTop + number.cy + 6;
  RECT area{kTilePadX, y, client.right - kTilePadX, textBottom};
  y += DrawWrapped(dc, fonts->details, tile.details, area);
  if (!tile.details.empty()) y += 6;
  area.top = y;
  DrawWrapped(dc, fonts->advice, tile.advice, area);

  SelectClipRgn(dc, nullptr);
  BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(tile.window, &paint);
}

void StationWindowWin32::PaintOther(OtherWindow& other) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(other.window, &paint);
  RECT client;
  GetClientRect(other.window, &client);
  const HBRUSH border = CreateSolidBrush(kOtherText);
  FillRect(dc, &client, border);
  DeleteObject(border);
  RECT inside{client.left + kOtherBorder, client.top + kOtherBorder, client.right - kOtherBorder,
              client.bottom - kOtherBorder};
  const HBRUSH background = CreateSolidBrush(kOtherBackground);
  FillRect(dc, &inside, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kOtherText);
  const HGDIOBJ before = SelectObject(dc, otherNameFont_);
  IntersectClipRect(dc, inside.left, inside.top, inside.right, inside.bottom);
  RECT area{kTilePadX, kTilePadTop, client.right - kTilePadX, client.bottom - kOtherBorder};
  area.top += DrawWrapped(dc, otherNameFont_, other.name, area) + 4;
  for (const std::wstring& note : other.notes) {
    area.top += DrawWrapped(dc, otherNoteFont_, note, area);
  }
  SelectObject(dc, before);
  EndPaint(other.window, &paint);
}

std::vector<HWND> StationWindowWin32::OtherAdapterTiles() const {
  std::vector<HWND> windows;
  for (const auto& other : others_) windows.push_back(other->window);
  return windows;
}

StationWindowWin32::TileWindow* StationWindowWin32::FindTile(int slot) const {
  for (const auto& tile : tiles_) {
    if (tile->slot == slot) return tile.get();
  }
  return nullptr;
}

HWND StationWindowWin32::TileOf(int slot) const {
  const TileWindow* tile = FindTile(slot);
  return tile != nullptr ? tile->window : nullptr;
}

HWND StationWindowWin32::ButtonOf(int slot, Button button) const {
  const TileWindow* tile = FindTile(slot);
  if (tile == nullptr) return nullptr;
  switch (button) {
    case Button::kStart:
      return tile->start;
    case Button::kPause:
      return tile->pause;
    case Button::kRetrySame:
      return tile->retrySame;
    case Button::kPutAside:
      return tile->putAside;
  }
  return nullptr;
}

void StationWindowWin32::OnClose() {
  if (finishing_) return;  // already closing once the units have ended
  const int busy = controls_.View().busy;
  if (busy > 0) {
    const std::wstring question =
        busy == 1 ? std::wstring(L"1 unit is on the wire. Close once it has finished?")
                  : Number(busy) + L" units are on the wire. Close once they have finished?";
    const bool yes = options_.askToClose
                         ? options_.askToClose(frame_, question)
                         : MessageBoxW(frame_, question.c_str(), kTitle,
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    if (!yes) return;
  }
  finishing_ = true;
  quitOnDestroy_ = true;
  if (!options_.finish) {
    DestroyWindow(frame_);
    return;
  }
  Refresh();  // shows the closing line while the units end
  finisher_ = std::thread([this] {
    options_.finish();
    PostMessageW(frame_, kFinished, 0, 0);
  });
}

void StationWindowWin32::OnFinished() {
  if (finisher_.joinable()) finisher_.join();
  DestroyWindow(frame_);
}

LRESULT CALLBACK StationWindowWin32::FrameProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  auto* self = OwnerOf<StationWindowWin32>(window, message, lParam);
  if (message == WM_NCCREATE) self->frame_ = window;
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->HandleFrame(message, wParam, lParam);
}

LRESULT StationWindowWin32::HandleFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kNotified: {
      if (frameTimer_) return 0;  // a refresh is due already
      const auto since = std::chrono::steady_clock::now() - lastRefresh_;
      if (since >= kFrame) {
        Refresh();
      } else {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kFrame - since);
        frameTimer_ = SetTimer(frame_, kFrameTimer, static_cast<UINT>(wait.count()), nullptr) != 0;
        if (!frameTimer_) Refresh();
      }
      return 0;
    }
    case WM_TIMER:
      if (wParam == kFrameTimer) {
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
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      if (quitOnDestroy_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(frame_, message, wParam, lParam);
}

LRESULT CALLBACK StationWindowWin32::TileProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  auto* tile = OwnerOf<TileWindow>(window, message, lParam);
  if (tile == nullptr || tile->window == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return tile->owner->HandleTile(*tile, message, wParam, lParam);
}

LRESULT StationWindowWin32::HandleTile(TileWindow& tile, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        // The keys belong to the window (Space starts every slot), never to a clicked button.
        SetFocus(frame_);
        const int slot = tile.slot;
        switch (LOWORD(wParam)) {
          case kStartId:
            controls_.PressStart(slot);
            break;
          case kPauseId:
            controls_.TogglePause(slot);
            break;
          case kRetrySameId:
            controls_.RetrySame(slot);
            break;
          case kPutAsideId:
            controls_.PutAside(slot);
            break;
          default:
            break;
        }
        return 0;
      }
      break;
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(tile.brush);
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT paints it all
    case WM_PAINT:
      PaintTile(tile);
      return 0;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(tile.window, message, wParam, lParam);
      InvalidateRect(tile.window, nullptr, FALSE);
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(tile.window, message, wParam, lParam);
}

LRESULT CALLBACK StationWindowWin32::OtherProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  auto* other = OwnerOf<OtherWindow>(window, message, lParam);
  if (other != nullptr && other->window == window) {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT paints it all
      case WM_PAINT:
        other->owner->PaintOther(*other);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A line of the heading that must not be missed: its text on its own colour, with a margin.
LRESULT CALLBACK StationWindowWin32::BannerProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  switch (message) {
    case WM_SETFONT:
      SetWindowLongPtrW(window, 0, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam) != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtrW(window, 0);
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      const auto background = static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const HBRUSH brush = CreateSolidBrush(background);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, TextColourOn(background));
      const HGDIOBJ before =
          SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(window, 0)));
      const std::wstring text = WindowTextOf(window);
      InflateRect(&client, -kBannerPadding, -kBannerPadding);
      DrawTextW(dc, text.c_str(), -1, &client, DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, before);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
