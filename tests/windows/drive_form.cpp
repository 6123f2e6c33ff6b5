#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "form/form1_controls.h"

// drive_form text NAME | drive_form type NAME TEXT | drive_form close
// For black-box runs of bleconf.exe: waits (up to 60 s) for its window, then prints the text of
// the control of the table's row NAME, replaces that text as typing over it would, or asks the
// window to close as its close button does. The control is found where the control table puts
// it, so the program is looked at from outside only.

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

}  // namespace

int main(int argc, char** argv) {
  const bool text = argc == 3 && std::strcmp(argv[1], "text") == 0;
  const bool type = argc == 4 && std::strcmp(argv[1], "type") == 0;
  const bool close = argc == 2 && std::strcmp(argv[1], "close") == 0;
  if (!text && !type && !close) {
    std::fprintf(stderr, "usage: drive_form text NAME | type NAME TEXT | close\n");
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
