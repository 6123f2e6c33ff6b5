#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "form/form1_controls.h"
#include "text/cp936.h"

// drive_form text NAME | drive_form type NAME TEXT | drive_form close | drive_form client |
// drive_form dialog
// For black-box runs of bleconf.exe: waits (up to 60 s) for its window, then prints the text of
// the control of the table's row NAME, replaces that text as typing over it would, or asks the
// window to close as its close button does. The control is found where the control table puts
// it, so the program is looked at from outside only.
// client: prints "LEFT TOP WIDTH HEIGHT", the window's client area in screen coordinates: where
// the control table's positions start, below the caption and inside the frame.
// dialog: waits (up to 20 s) for the message dialog, prints its text (LF line breaks), presses
// its OK; exits with 3 when a line of the text lies outside what the dialog shows.

namespace {

HWND WaitForFrame() {
  for (int tries = 0; tries < 600; ++tries) {
    const HWND frame = FindWindowA("TForm1", nullptr);
    if (frame != nullptr && IsWindowVisible(frame)) return frame;
    Sleep(100);
  }
  return nullptr;
}

HWND ControlAt(HWND frame, const ControlRow& row) {
  if (row.inGroupBox1) throw std::runtime_error("only controls placed on the frame itself");
  const POINT centre = {row.left + row.width / 2, row.top + row.height / 2};
  const HWND control = ChildWindowFromPointEx(frame, centre, CWP_SKIPINVISIBLE);
  return control == frame ? nullptr : control;
}

// The message dialog's text, and whether every line of it is shown: the lines the edit control
// makes fit in the rectangle it draws them in, or it has a scroll bar.
int ReadDialog() {
  HWND dialog = nullptr;
  for (int tries = 0; tries < 200 && dialog == nullptr; ++tries) {
    dialog = FindWindowA("TMessageForm", nullptr);
    if (dialog == nullptr || !IsWindowVisible(dialog)) {
      dialog = nullptr;
      Sleep(100);
    }
  }
  if (dialog == nullptr) {
    std::fprintf(stderr, "drive_form: no message dialog\n");
    return 1;
  }
  const HWND body = FindWindowExA(dialog, nullptr, "Edit", nullptr);
  if (body == nullptr) {
    std::fprintf(stderr, "drive_form: the message dialog has no text\n");
    return 1;
  }
  // Asked by message: the window's own text functions see no text of another process's control.
  const LRESULT length = SendMessageA(body, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      SendMessageA(body, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  std::printf("%s\n", ToLfLineBreaks(text).c_str());
  std::fflush(stdout);

  // Whether the control shows every line, as it reckons it itself: with the caret put at the
  // end of the text and scrolled into view, the first line is still the first one shown. (Its
  // font belongs to the other process, so its line height cannot be measured from here.)
  const bool scrolls = (GetWindowLongPtrA(body, GWL_STYLE) & WS_VSCROLL) != 0;
  SendMessageA(body, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageA(body, EM_SCROLLCARET, 0, 0);
  const LRESULT firstShown = SendMessageA(body, EM_GETFIRSTVISIBLELINE, 0, 0);
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  if (!scrolls && firstShown != 0) {
    std::fprintf(stderr, "drive_form: the text's end is shown only from line %ld on\n",
                 static_cast<long>(firstShown) + 1);
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool text = argc == 3 && std::strcmp(argv[1], "text") == 0;
  const bool type = argc == 4 && std::strcmp(argv[1], "type") == 0;
  const bool close = argc == 2 && std::strcmp(argv[1], "close") == 0;
  const bool client = argc == 2 && std::strcmp(argv[1], "client") == 0;
  if (argc == 2 && std::strcmp(argv[1], "dialog") == 0) return ReadDialog();
  if (!text && !type && !close && !client) {
    std::fprintf(stderr,
                 "usage: drive_form text NAME | type NAME TEXT | close | client | dialog\n");
    return 2;
  }
  const HWND frame = WaitForFrame();
  if (frame == nullptr) {
    std::fprintf(stderr, "drive_form: no bleconf window\n");
    return 1;
  }
  if (close) {
    PostMessageA(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (client) {
    RECT area{};
    POINT origin{0, 0};
    if (!GetClientRect(frame, &area) || !ClientToScreen(frame, &origin)) {
      std::fprintf(stderr, "drive_form: the window's client area is unknown\n");
      return 1;
    }
    std::printf("%ld %ld %ld %ld\n", static_cast<long>(origin.x), static_cast<long>(origin.y),
                static_cast<long>(area.right - area.left),
                static_cast<long>(area.bottom - area.top));
    return 0;
  }
  try {
    const HWND control = ControlAt(frame, Form1Control(argv[2]));
    if (control == nullptr) {
      std::fprintf(stderr, "drive_form: no control where %s belongs\n", argv[2]);
      return 1;
    }
    if (type) {
      SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
      return 0;
    }
    char shown[4096] = {};
    SendMessageA(control, WM_GETTEXT, sizeof shown, reinterpret_cast<LPARAM>(shown));
    std::printf("%s\n", shown);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drive_form: %s\n", e.what());
    return 1;
  }
}
