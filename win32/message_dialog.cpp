#include "win32/message_dialog.h"

#include <algorithm>
#include <string>

#include "text/cp936.h"

namespace {

constexpr char kDialogClass[] = "TMessageForm";
constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kScreenReserve = 160;  // frame, caption, button row and a little room

// OK, Esc and the close box end the dialog: they mark it as done (through the flag its
// GWLP_USERDATA points to), and the dialog's loop gives the owner back its input before the
// dialog goes, so that the owner, not some other window, becomes active again.
LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) ||
      message == WM_CLOSE) {
    if (auto* done = reinterpret_cast<bool*>(GetWindowLongPtrA(window, GWLP_USERDATA))) {
      *done = true;
    }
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

// Edit control styles of the text: read-only, wrapped (no horizontal scrolling, so a word
// longer than a line is broken inside), with a vertical scroll bar when the text is taller than
// the room on the screen.
DWORD BodyStyle(bool scrolls) {
  return WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | (scrolls ? WS_VSCROLL : 0);
}

int LineHeightOf(HFONT font) {
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return std::max(1, static_cast<int>(metrics.tmHeight));
}

// The width of the widest line as the control has wrapped the text (asked in UTF-16, whose
// units the control counts the same way on every system).
int WidestLine(HWND body, HFONT font) {
  const int lines = static_cast<int>(SendMessageW(body, EM_GETLINECOUNT, 0, 0));
  const HDC dc = GetDC(body);
  const HGDIOBJ old = SelectObject(dc, font);
  int widest = 0;
  for (int line = 0; line < lines; ++line) {
    const LRESULT start = SendMessageW(body, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    const LRESULT length = SendMessageW(body, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    if (start < 0 || length <= 0) continue;
    // Room to spare: the first WORD of the buffer tells the control its size in characters.
    std::wstring buffer(static_cast<std::size_t>(std::min<LRESULT>(length * 2 + 8, 0xFFFF)), L'\0');
    buffer[0] = static_cast<wchar_t>(buffer.size());
    const LRESULT copied = SendMessageW(body, EM_GETLINE, static_cast<WPARAM>(line),
                                        reinterpret_cast<LPARAM>(buffer.data()));
    const DWORD extent =
        GetTabbedTextExtentW(dc, buffer.data(), static_cast<int>(copied), 0, nullptr);
    widest = std::max(widest, static_cast<int>(LOWORD(extent)));
  }
  SelectObject(dc, old);
  ReleaseDC(body, dc);
  return widest;
}

// The text in a multi-line edit control, sized by the control's own wrapping: the control
// reports how it breaks the lines and where its margins put the text, so every line it makes
// is inside the area it shows.
class MessageBody {
 public:
  MessageBody(HWND dialog, HINSTANCE instance, HFONT font, const std::string& text)
      : dialog_(dialog),
        instance_(instance),
        font_(font),
        text_(ToCrLfLineBreaks(text)),
        lineHeight_(LineHeightOf(font)) {}

  // Lays the text out: wrapped at `wrapWidth` pixels of text, as narrow as its widest line,
  // as tall as its lines up to `heightLimit` (the control's height), beyond which it scrolls.
  void Fit(int wrapWidth, int heightLimit) {
    Create(false, wrapWidth, heightLimit);
    // What the control keeps beside the text (its margins), added to the wrap width.
    const int extraWidth = width_ - TextWidth();
    Resize(wrapWidth + extraWidth, heightLimit);
    const int wrappedLines = Lines();
    // As narrow as the widest line; wider again (up to the wrap width) if that wraps anew.
    int width = std::min(wrapWidth, WidestLine(body_, font_) + 1) + extraWidth;
    Resize(width, heightLimit);
    while (Lines() > wrappedLines && width < wrapWidth + extraWidth) {
      width = std::min(width + 8, wrapWidth + extraWidth);
      Resize(width, heightLimit);
    }
    int height = HeightFor(Lines());
    if (height > heightLimit) {
      // The scroll bar takes room from the text: keep the text's width beside it.
      Create(true, width + GetSystemMetrics(SM_CXVSCROLL), heightLimit);
      height = heightLimit;
    }
    Resize(width_, height);
  }

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void Create(bool scrolls, int width, int height) {
    if (body_ != nullptr) DestroyWindow(body_);
    body_ = CreateWindowExA(0, "EDIT", text_.c_str(), BodyStyle(scrolls), kMargin, kMargin, width,
                            height, dialog_, nullptr, instance_, nullptr);
    width_ = width;
    height_ = height;
    SendMessageA(body_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  void Resize(int width, int height) {
    SetWindowPos(body_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    width_ = width;
    height_ = height;
  }
  int Lines() const { return static_cast<int>(SendMessageA(body_, EM_GETLINECOUNT, 0, 0)); }
  int TextWidth() const {
    const RECT rect = TextRect();
    return rect.right - rect.left;
  }
  // The formatting rectangle: where the control puts the text in its client area.
  RECT TextRect() const {
    RECT rect{};
    SendMessageA(body_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  // The control's height at which `lines` whole lines fit in its formatting rectangle, found
  // by asking the control (its margins above and below the text are its own affair).
  int HeightFor(int lines) {
    int height = lines * lineHeight_;
    for (int tries = 0; tries < 8; ++tries) {
      Resize(width_, height);
      const RECT rect = TextRect();
      RECT client;
      GetClientRect(body_, &client);
      const int shown = std::min(rect.bottom, client.bottom) - rect.top;
      if (shown >= lines * lineHeight_) break;
      height += lines * lineHeight_ - shown;
    }
    return height;
  }

  HWND dialog_;
  HINSTANCE instance_;
  HFONT font_;
  std::string text_;
  int lineHeight_;
  HWND body_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

void ShowMessageDialog(HWND owner, const std::string& title, const std::string& text) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterDialogClass(instance);
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfCharSet = GB2312_CHARSET;
  const HFONT font = CreateFontIndirectA(&metrics.lfMessageFont);

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  const HWND dialog = CreateWindowExA(exStyle, kDialogClass, title.c_str(), style, 0, 0, 100, 100,
                                      owner, nullptr, instance, nullptr);
  // The text wraps at half the screen width; the dialog grows with it up to the screen's
  // height, beyond which the text scrolls so that OK stays on the screen.
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  MessageBody body(dialog, instance, font, text);
  body.Fit(screenWidth / 2, std::max(kButtonHeight, screenHeight - kScreenReserve));

  const int clientWidth = std::max(body.width(), kButtonWidth) + 2 * kMargin;
  const int clientHeight = body.height() + kButtonHeight + 3 * kMargin;
  RECT frame = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(dialog, nullptr, (screenWidth - width) / 2, std::max(0, (screenHeight - height) / 2),
               width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  const HWND ok =
      CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                      (clientWidth - kButtonWidth) / 2, body.height() + 2 * kMargin, kButtonWidth,
                      kButtonHeight, dialog, reinterpret_cast<HMENU>(IDOK), instance, nullptr);
  SendMessageA(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  // Modal: the owner takes no input until OK closes the dialog.
  const bool ownerEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerEnabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOWNORMAL);
  SetFocus(ok);
  bool done = false;
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&done));
  MSG message;
  while (!done) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop
      break;
    }
    if (IsDialogMessageA(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (ownerEnabled) EnableWindow(owner, TRUE);
  SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
  DestroyWindow(dialog);
  if (ownerEnabled) SetActiveWindow(owner);
  DeleteObject(font);
}
