#include <windows.h>
// windows.h first: shellapi.h builds on it.
#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/windows/wide_path.h"

namespace {

std::atomic<bool> gInterrupted{false};
const char* gNotice = "";
UINT gOutputCodePage = 0;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second one goes to the default handler, which ends the process.
  if (gInterrupted.exchange(true)) return FALSE;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), gNotice, static_cast<DWORD>(std::strlen(gNotice)),
            &written, nullptr);
  return TRUE;
}

void RestoreOutputCodePage() {
  SetConsoleOutputCP(gOutputCodePage);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

// The code page belongs to the console, not to the program: it is set back at the end.
void UseUtf8Output() {
  gOutputCodePage = GetConsoleOutputCP();
  if (gOutputCodePage == 0 || gOutputCodePage == CP_UTF8) return;  // no console, or already
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreOutputCodePage);
}

void CatchInterrupt(const char* notice) {
  gNotice = notice;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

bool InterruptRequested() {
  return gInterrupted.load();
}
