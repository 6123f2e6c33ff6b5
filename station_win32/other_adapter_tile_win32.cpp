/*
 * Paints a bordered tile with a name and one or two notes, all fixed when the tile is made. The
 * constructor turns the adapter into texts and colours once; a changed adapter therefore needs a
 * new tile. Proc finds the object behind the window and hands it the painting, and everything else
 * gets the system's default handling. The fonts are held by reference and have to outlive the
 * tile.
 */
#include "station_win32/other_adapter_tile_win32.h"

#include <stdexcept>

#include "station/view/measures.h"
#include "station_win32/win32_paint.h"

namespace {

constexpr wchar_t kOtherClass[] = L"BleconfStationOtherAdapter";

}  // namespace

void OtherAdapterTileWin32::RegisterWindowClass(HINSTANCE instance) {
  const WNDCLASSEXW otherClass = WindowClassOf(instance, Proc, kOtherClass);
  RegisterClassExW(&otherClass);
}

// Adds up one line of the name, two lines of notes and the gaps: lines of 20 and 15 pixels give 20
// + 30 + 8 = 58 plus the two paddings. Text that wraps beyond that is cut by Paint's clipping.
int OtherAdapterTileWin32::RowHeight(HWND window, const StationFonts& fonts) {
  return kTilePadTop + Measure(window, fonts.otherName, L"Ag").cy +
         2 * Measure(window, fonts.otherNote, L"Ag").cy + 8 + kTilePadBottom;
}

OtherAdapterTileWin32::OtherAdapterTileWin32(HINSTANCE instance, HWND parent,
                                             const OtherAdapter& adapter, const StationFonts& fonts)
    : fonts_(fonts), look_(PresentOtherAdapter(adapter)), name_(WideOf(look_.name)) {
  notes_.push_back(WideOf(look_.notASlot));
  if (!look_.usbLocation.empty()) notes_.push_back(WideOf(look_.usbLocation));
  std::wstring all = name_;
  for (const std::wstring& note : notes_) all += L'\n' + note;
  window_ = CreateWindowExW(0, kOtherClass, all.c_str(), WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0,
                            0, 0, parent, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("a station tile cannot be created");
}

OtherAdapterTileWin32::~OtherAdapterTileWin32() {
  // The frame takes its child windows with it when it is destroyed, so the window may be gone
  // before this object.
  if (IsWindow(window_)) DestroyWindow(window_);
}

void OtherAdapterTileWin32::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  const HBRUSH border = CreateSolidBrush(ColorRefOf(look_.text));
  // The border is what stays visible of this fill once the smaller background is painted over it.
  FillRect(dc, &client, border);
  DeleteObject(border);
  RECT inside{client.left + kOtherBorder, client.top + kOtherBorder, client.right - kOtherBorder,
              client.bottom - kOtherBorder};
  const HBRUSH background = CreateSolidBrush(ColorRefOf(look_.background));
  FillRect(dc, &inside, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorRefOf(look_.text));
  const HGDIOBJ before = SelectObject(dc, fonts_.otherName);
  IntersectClipRect(dc, inside.left, inside.top, inside.right, inside.bottom);
  RECT area{kTilePadX, kTilePadTop, client.right - kTilePadX, client.bottom - kOtherBorder};
  // Each text starts where the one before it ended, so a name that wraps pushes the notes down.
  area.top += DrawWrapped(dc, fonts_.otherName, name_, area) + 4;
  for (const std::wstring& note : notes_) area.top += DrawWrapped(dc, fonts_.otherNote, note, area);
  SelectObject(dc, before);
  EndPaint(window_, &paint);
}

LRESULT CALLBACK OtherAdapterTileWin32::Proc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* other = OwnerOf<OtherAdapterTileWin32>(window, message, lParam);
  // While CreateWindowExW still runs, window_ is null and the messages take the default path.
  if (other != nullptr && other->window_ == window) {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT paints it all
      case WM_PAINT:
        other->Paint();
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
