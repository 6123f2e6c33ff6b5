/*
 * Shows one slot as a painted window with four real buttons as its children. Show takes over the
 * texts, colours and button states and asks for a repaint; Layout places the buttons for the
 * tile's present size; Paint fits the text into what the visible buttons leave free. A new tile
 * therefore needs Show, which makes its brush, and a size followed by Layout. Clicks come back as
 * WM_COMMAND and go to the controls with the slot's number.
 */
#include "station_win32/slot_tile_win32.h"

#include <algorithm>
#include <stdexcept>

#include "station/view/measures.h"
#include "station_win32/win32_paint.h"

namespace {

constexpr wchar_t kTileClass[] = L"BleconfStationTile";

// The same ids serve in every tile: a button reports to its own tile, and that tile knows its
// slot.
enum ButtonId : int { kStartId = 1, kPauseId, kRetrySameId, kPutAsideId };

void ShowButton(HWND button, const ButtonLook& look) {
  SetText(button, WideOf(look.caption));
  EnableWindow(button, look.enabled);
  ShowWindow(button, look.shown ? SW_SHOWNA : SW_HIDE);
}

}  // namespace

void SlotTileWin32::RegisterWindowClass(HINSTANCE instance) {
  const WNDCLASSEXW tileClass = WindowClassOf(instance, Proc, kTileClass);
  RegisterClassExW(&tileClass);
}

SlotTileWin32::SlotTileWin32(HINSTANCE instance, HWND parent, int slot, const StationFonts& fonts,
                             StationControls& controls, HWND keys)
    : slot_(slot), fonts_(fonts), controls_(controls), keys_(keys) {
  // The window has to exist before the buttons, which are its children. WS_CLIPCHILDREN keeps
  // Paint's final copy from covering them.
  window_ =
      CreateWindowExW(WS_EX_CONTROLPARENT, kTileClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                      0, 0, 0, 0, parent, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("a station tile cannot be created");
  start_ = AddButton(instance, kStartId);
  pause_ = AddButton(instance, kPauseId);
  retrySame_ = AddButton(instance, kRetrySameId);
  putAside_ = AddButton(instance, kPutAsideId);
}

SlotTileWin32::~SlotTileWin32() {
  // The window goes before the brush, because its painting uses the brush for as long as it
  // exists. It may be gone already, destroyed along with the frame.
  if (IsWindow(window_)) DestroyWindow(window_);
  DeleteObject(brush_);
}

HWND SlotTileWin32::AddButton(HINSTANCE instance, int id) {
  HWND made = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 0, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.button), FALSE);
  return made;
}

void SlotTileWin32::Show(const TileLook& look) {
  const COLORREF background = ColorRefOf(look.background);
  // The brush is made anew only when the colour changes, as a tile may be shown many times a
  // second. The null test covers the first call.
  if (brush_ == nullptr || background != background_) {
    DeleteObject(brush_);
    brush_ = CreateSolidBrush(background);
  }
  background_ = background;
  text_ = ColorRefOf(look.text);
  number_ = WideOf(look.number);
  word_ = WideOf(look.word);
  details_ = WideOf(look.details);
  advice_ = WideOf(look.advice);
  std::wstring all = number_ + L'\n' + word_;
  // Empty parts get no line: with no details, the advice is the third line of the window text.
  for (const std::wstring* part : {&details_, &advice_}) {
    if (!part->empty()) all += L'\n' + *part;
  }
  SetText(window_, all);

  ShowButton(start_, look.start);
  ShowButton(pause_, look.pause);
  ShowButton(retrySame_, look.retrySame);
  ShowButton(putAside_, look.putAside);
  // Asked for separately from the text, because the colours can change while the text stays the
  // same.
  InvalidateRect(window_, nullptr, FALSE);
}

// Start on the left and Pause on the right, and the two decisions on a unit in doubt above them.
void SlotTileWin32::Layout() {
  RECT client;
  GetClientRect(window_, &client);
  const int width = client.right;
  const auto widthOf = [&](std::string_view caption) {
    return static_cast<int>(Measure(window_, fonts_.button, WideOf(caption)).cx) + kButtonPadding;
  };
  const int bottomRow = client.bottom - kTilePadBottom - kButtonHeight;
  // Neither bottom button may be wider than half the row, so that Start and Pause cannot overlap
  // in a narrow tile.
  const int half = (width - 2 * kTilePadX - kTileSpacing) / 2;
  Place(start_, kTilePadX, bottomRow, std::min(widthOf(kStartCaption), half), kButtonHeight);
  // Wide enough for both captions, so that the button keeps its size when Pause turns into Resume.
  const int pauseWidth = std::min(std::max(widthOf(kPauseCaption), widthOf(kResumeCaption)), half);
  Place(pause_, width - kTilePadX - pauseWidth, bottomRow, pauseWidth, kButtonHeight);
  // The two decisions share the row as their captions need, or in their proportion where the
  // row is too narrow for both.
  const int doubtRow = bottomRow - kTileSpacing - kButtonHeight;
  // Never negative, so the test below divides only when the sum is above zero.
  const int row = std::max(width - 2 * kTilePadX - kTileSpacing, 0);
  int retryWidth = widthOf(kRetrySameCaption);
  int asideWidth = widthOf(kPutAsideCaption);
  if (retryWidth + asideWidth > row) {
    const int both = retryWidth + asideWidth;
    // In a row of 200, captions needing 180 and 120 get 200 * 180 / 300 = 120 and the remaining
    // 80. Taking the rest for the second width keeps the rounding from losing or adding a pixel.
    retryWidth = row * retryWidth / both;
    asideWidth = row - retryWidth;
  }
  Place(retrySame_, kTilePadX, doubtRow, retryWidth, kButtonHeight);
  Place(putAside_, kTilePadX + retryWidth + kTileSpacing, doubtRow, asideWidth, kButtonHeight);
  InvalidateRect(window_, nullptr, FALSE);
}

void SlotTileWin32::Paint() {
  PAINTSTRUCT paint;
  const HDC screen = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  // Drawn off screen first, so that a tile changing many times a second never flickers.
  const HDC dc = CreateCompatibleDC(screen);
  // At least one pixel each way, since a tile that has no size yet can be asked to paint.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max<int>(client.right, 1),
                                                std::max<int>(client.bottom, 1));
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const HGDIOBJ oldFont = SelectObject(dc, fonts_.tile.front().word);

  const HBRUSH border = CreateSolidBrush(text_);
  FillRect(dc, &client, border);
  RECT inside{client.left + kTileBorder, client.top + kTileBorder, client.right - kTileBorder,
              client.bottom - kTileBorder};
  FillRect(dc, &inside, brush_);
  DeleteObject(border);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_);

  // The text stops above the buttons shown.
  int textBottom = client.bottom - kTilePadBottom;
  for (HWND button : {start_, pause_, retrySame_, putAside_}) {
    if (!Shown(button)) continue;
    RECT place;
    GetWindowRect(button, &place);
    // GetWindowRect answers in screen coordinates; as two points, the rectangle is turned into the
    // tile's own. A button whose top is at 240 then ends the text at 234.
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    textBottom = std::min<int>(textBottom, place.top - 6);
  }
  IntersectClipRect(dc, kTileBorder, kTileBorder, client.right - kTileBorder, textBottom);

  // The largest fonts in which the whole text fits above the buttons.
  const int textWidth = std::max<int>(client.right - 2 * kTilePadX, 1);
  // The smallest fonts are the fallback: if even they do not fit, the clipping cuts the text above
  // the buttons.
  const StationFonts::TileFonts* fonts = &fonts_.tile.back();
  for (const StationFonts::TileFonts& candidate : fonts_.tile) {
    // The height is counted from the tile's top edge, with the same gaps as the drawing below, so
    // a gap changed there has to change here too. If the four sizes need 260, 215, 175 and 140
    // pixels and textBottom is 200, the third is taken.
    int height = kTilePadTop + Measure(window_, candidate.word, number_).cy + 6;
    if (!details_.empty())
      height += Measure(window_, candidate.details, details_, textWidth).cy + 6;
    if (!advice_.empty()) height += Measure(window_, candidate.advice, advice_, textWidth).cy;
    if (height <= textBottom) {
      fonts = &candidate;
      break;
    }
  }
  const SIZE number = Measure(window_, fonts->word, number_);
  RECT top{kTilePadX, kTilePadTop, client.right - kTilePadX, textBottom};
  SelectObject(dc, fonts->word);
  DrawTextW(dc, number_.c_str(), -1, &top, DT_SINGLELINE | DT_NOPREFIX);
  // The words start at the same place in all tiles whose numbers are narrow; a number 90 pixels
  // wide moves its word to at least 106 from the number's left edge.
  top.left += std::max<int>(kNumberWidth, number.cx + 16);
  DrawTextW(dc, word_.c_str(), -1, &top, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  int y = kTilePadTop + number.cy + 6;
  RECT area{kTilePadX, y, client.right - kTilePadX, textBottom};
  y += DrawWrapped(dc, fonts->details, details_, area);
  if (!details_.empty()) y += 6;
  area.top = y;
  DrawWrapped(dc, fonts->advice, advice_, area);

  SelectClipRgn(dc, nullptr);
  BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldFont);
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(window_, &paint);
}

LRESULT CALLBACK SlotTileWin32::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* tile = OwnerOf<SlotTileWin32>(window, message, lParam);
  // The object is known before CreateWindowExW has returned, but window_ is not yet set, and
  // Handle needs it.
  if (tile == nullptr || tile->window_ == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return tile->Handle(message, wParam, lParam);
}

LRESULT SlotTileWin32::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Other notifications from the buttons fall through to the default handling.
      if (HIWORD(wParam) == BN_CLICKED) {
        // The keys belong to the window (Space starts every slot), never to a clicked button.
        SetFocus(keys_);
        switch (LOWORD(wParam)) {
          case kStartId:
            controls_.PressStart(slot_);
            break;
          case kPauseId:
            controls_.TogglePause(slot_);
            break;
          case kRetrySameId:
            controls_.RetrySame(slot_);
            break;
          case kPutAsideId:
            controls_.PutAside(slot_);
            break;
          default:
            break;
        }
        return 0;
      }
      break;
    case WM_CTLCOLORBTN:
      // The tile keeps ownership of this brush; the system only paints with it.
      return reinterpret_cast<LRESULT>(brush_);
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT paints it all
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
      // Paint draws from the members and not from the window text, so the whole tile is drawn
      // again here.
      InvalidateRect(window_, nullptr, FALSE);
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}
