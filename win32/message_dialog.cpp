#include "win32/message_dialog.h"

#include <algorithm>

namespace {

constexpr char kDialogClass[] = "TMessageForm";
constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kScreenReserve = 160;  // frame, caption, button row and a little room

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) ||
      message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterDialogClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DialogProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kDialogClass;
  RegisterClassExA(&windowClass);  // fails harmlessly when already registered
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

void ShowMessageDialog(HWND owner, const std::string& title, const std::string& text) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterDialogClass(instance);
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfCharSet = GB2312_CHARSET;
  const HFONT font = CreateFontIndirectA(&metrics.lfMessageFont);

  // The text's size when it wraps at half the screen width.
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  RECT textRect = {0, 0, screenWidth / 2, 0};
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &textRect,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  const int textHeightLimit = std::max(kButtonHeight, screenHeight - kScreenReserve);
  const bool scrolls = textRect.bottom > textHeightLimit;
  const int textWidth = textRect.right + (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  const int textHeight = std::min<int>(textRect.bottom, textHeightLimit);

  const int clientWidth = std::max(textWidth, kButtonWidth) + 2 * kMargin;
  const int clientHeight = textHeight + kButtonHeight + 3 * kMargin;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const HWND dialog = CreateWindowExA(exStyle, kDialogClass, title.c_str(), style,
                                      (screenWidth - width) / 2, (screenHeight - height) / 2, width,
                                      height, owner, nullptr, instance, nullptr);
  const std::string shown = WithCrLf(text);
  const HWND body = CreateWindowExA(
      0, "EDIT", shown.c_str(),
      WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | (scrolls ? WS_VSCROLL : 0), kMargin,
      kMargin, textWidth, textHeight, dialog, nullptr, instance, nullptr);
  const HWND ok =
      CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                      (clientWidth - kButtonWidth) / 2, textHeight + 2 * kMargin, kButtonWidth,
                      kButtonHeight, dialog, reinterpret_cast<HMENU>(IDOK), instance, nullptr);
  SendMessageA(body, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageA(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  // Modal: the owner takes no input until OK closes the dialog.
  const bool ownerEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerEnabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  SetFocus(ok);
  MSG message;
  while (IsWindow(dialog)) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop
      break;
    }
    if (IsDialogMessageA(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (ownerEnabled) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  DeleteObject(font);
}
