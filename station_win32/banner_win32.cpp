/*
 * Draws a heading line as a child window that keeps its state in the window itself, with no C++
 * object behind it. RegisterBannerClass has to run before NewBanner, which leaves the banner
 * hidden and without a size. ShowBanner then stores the colours, the text and the visibility, and
 * BannerProc reads colours and text back when it paints. The font is only borrowed, so it has to
 * outlive the banner.
 */
#include "station_win32/banner_win32.h"

#include <stdexcept>
#include <string>

#include "station/view/measures.h"
#include "station_win32/win32_paint.h"

namespace {

constexpr wchar_t kBannerClass[] = L"BleconfStationBanner";
// The banner's extra window memory: its font, then its text colour; its background is its user
// data.
constexpr int kFontSlot = 0;
// A byte offset: where LONG_PTR has 8 bytes, the font is at 0 and the colour at 8, within the 16
// bytes that RegisterBannerClass reserves.
constexpr int kTextColourSlot = sizeof(LONG_PTR);

LRESULT CALLBACK BannerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFONT:
      SetWindowLongPtrW(window, kFontSlot, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam) != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      // StationWindowWin32::Layout asks for this font to measure the text, so it has to be the one
      // WM_PAINT draws with.
      return GetWindowLongPtrW(window, kFontSlot);
    case WM_ERASEBKGND:
      // WM_PAINT fills the whole client area; erasing it before that would only flicker.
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
      SetTextColor(dc, static_cast<COLORREF>(GetWindowLongPtrW(window, kTextColourSlot)));
      const HGDIOBJ before =
          SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(window, kFontSlot)));
      const std::wstring text = WindowTextOf(window);
      // The margin comes off all four sides, matching the two paddings Layout adds to the measured
      // height.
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

}  // namespace

void RegisterBannerClass(HINSTANCE instance) {
  WNDCLASSEXW bannerClass = WindowClassOf(instance, BannerProc, kBannerClass);
  bannerClass.cbWndExtra = 2 * sizeof(LONG_PTR);  // the font, the text colour
  RegisterClassExW(&bannerClass);
}

HWND NewBanner(HINSTANCE instance, HWND parent, HFONT font) {
  HWND banner = CreateWindowExW(0, kBannerClass, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                instance, nullptr);
  if (banner == nullptr) throw std::runtime_error("the station window's heading failed");
  SendMessageW(banner, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return banner;
}

void ShowBanner(HWND banner, const BannerLook& look) {
  const auto background = static_cast<LONG_PTR>(ColorRefOf(look.background));
  const auto text = static_cast<LONG_PTR>(ColorRefOf(look.textColour));
  // Compared before the new colours are stored, since afterwards the old ones are gone.
  const bool recoloured = GetWindowLongPtrW(banner, GWLP_USERDATA) != background ||
                          GetWindowLongPtrW(banner, kTextColourSlot) != text;
  SetWindowLongPtrW(banner, GWLP_USERDATA, background);
  SetWindowLongPtrW(banner, kTextColourSlot, text);
  SetText(banner, WideOf(look.text));
  // SW_SHOWNA shows the banner without activating it. Layout skips hidden banners, so it has to
  // run after this.
  ShowWindow(banner, look.shown ? SW_SHOWNA : SW_HIDE);
  if (look.shown || recoloured) InvalidateRect(banner, nullptr, TRUE);
}
