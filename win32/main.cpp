#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <exception>
#include <memory>

#include "form/application_rules.h"
#include "form/unit1.h"
#include "win32/form1_win32.h"

// Creates the window and its form (the first port scan, then FormCreate), shows it and runs
// the message loop. A failure during start-up is shown in the error box and ends the program.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  std::unique_ptr<TForm1Win32> window;
  try {
    window = std::make_unique<TForm1Win32>(instance);
    window->CreateForm();
    Form1 = &window->Form();
    Form1->FormCreate();
  } catch (const std::exception& failure) {
    if (Form1 != nullptr) {
      Form1->ShowError(failure);
    } else {
      MessageBoxA(nullptr, ErrorBoxText(failure).c_str(), ApplicationTitle().c_str(),
                  MB_OK | MB_ICONERROR);
    }
    return 1;
  }
  window->Show();
  const int exitCode = window->Run();
  Form1 = nullptr;
  return exitCode;
}
