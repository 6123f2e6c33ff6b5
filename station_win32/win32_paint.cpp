/*
 * Stateless helpers over GDI and window calls: what they create or change belongs to the caller.
 * Measure with a width and DrawWrapped use the same wrapping flags, so a height measured for a
 * font and width matches what is drawn.
 */
#include "station_win32/win32_paint.h"

#include <algorithm>

std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only counts. With the size given explicitly no terminator is included: the
  // bytes C3 A9 give length 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

COLORREF ColorRefOf(TileColour colour) {
  return RGB(colour.red, colour.green, colour.blue);
}

HFONT NewFont(int pixels, bool bold) {
  // A negative height sets the character height, without internal leading. The caller frees the
  // font with DeleteObject.
  return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
}

std::wstring WindowTextOf(HWND window) {
  // One extra place for the terminator, cut off again below: "PASS" takes 5 and keeps 4.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

void SetText(HWND window, const std::wstring& text) {
  if (WindowTextOf(window) != text) SetWindowTextW(window, text.c_str());
}

SIZE Measure(HWND window, HFONT font, const std::wstring& text, int width) {
  const HDC dc = GetDC(window);
  const HGDIOBJ before = SelectObject(dc, font);
  RECT extent{0, 0, width, 0};
  const UINT format = DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  // Empty text is measured as a space, so that its line keeps its height.
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &extent, format);
  SelectObject(dc, before);
  ReleaseDC(window, dc);
  return {extent.right - extent.left, extent.bottom - extent.top};
}

int DrawWrapped(HDC dc, HFONT font, const std::wstring& text, RECT area) {
  if (text.empty()) return 0;
  // The font stays selected on return; the caller must select another before deleting it.
  SelectObject(dc, font);
  RECT measured = area;
  // DT_CALCRECT overwrites its rectangle, hence the copy: the drawing below is clipped to the full
  // area.
  DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  DrawTextW(dc, text.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX);
  return measured.bottom - measured.top;
}

bool Shown(HWND window) {
  // IsWindowVisible would also require visible parents.
  return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Place(HWND window, int left, int top, int width, int height) {
  // A control that grows is drawn anew whole: the bits kept from its old size hold its text as
  // it was wrapped there (a figure that grew from "\u2014" to "100.0 %" lost its first digit).
  SetWindowPos(window, nullptr, left, top, std::max(width, 0), std::max(height, 0),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

WNDCLASSEXW WindowClassOf(HINSTANCE instance, WNDPROC procedure, const wchar_t* name) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = nullptr;
  // Only the pointer is stored, so the name must outlive the registration call.
  windowClass.lpszClassName = name;
  return windowClass;
}
