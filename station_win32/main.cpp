#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/console.h"
#include "platform/system_ports.h"
#include "station/line/station_run.h"
#include "station/line/station_session.h"
#include "station_win32/station_window_win32.h"

// bleconf-station.exe [FILE]: opens the station the station file describes (without FILE, one
// chosen in an open-file dialog), runs it and shows its window until the operator closes it.
// Exits 2 when the station cannot be opened, as the Qt view's program does.

namespace {

constexpr wchar_t kTitle[] = L"bleconf-station";

void ShowError(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR);
}

std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  }
  return utf8;
}

// The station file the operator picks, as a UTF-8 path; empty when they cancel.
std::string ChooseStationFile() {
  std::wstring path(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = L"Station files (*.json)\0*.json\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = L"bleconf-station: open a station file";
  dialog.lpstrDefExt = L"json";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog)) return {};
  path.resize(path.find(L'\0'));
  return Utf8Of(path);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  const std::vector<std::string> arguments = Utf8Arguments(__argc, __argv);
  if (arguments.size() > 2) {
    ShowError(L"Usage: bleconf-station.exe [STATION-FILE]");
    return 2;
  }
  const std::string path = arguments.size() == 2 ? arguments[1] : ChooseStationFile();
  if (path.empty()) return 0;  // the operator chose no file

  // A pool's leftovers of a killed run are settled as a restarted batch settles them, and the
  // pool source says when the pool is away: the window has no console, and those lines go to
  // the station's log only.
  auto opened = OpenStation(path, SystemPaths{});
  if (auto* problems = std::get_if<std::vector<std::string>>(&opened)) {
    std::string text = path + " cannot run:\n";
    for (const std::string& problem : *problems) text += "\n" + problem;
    ShowError(WideOf(text));
    return 2;
  }
  const std::unique_ptr<StationSession> session =
      std::move(std::get<std::unique_ptr<StationSession>>(opened));

  // The engine's news go to the window once there is one, and never after it is gone: the
  // engine's threads have ended before the window is destroyed.
  std::atomic<StationWindowWin32*> shown{nullptr};
  try {
    StationRun run(
        session->setup, *session->source, *session->report,
        [&shown] {
          if (StationWindowWin32* window = shown.load()) window->Notify();
        },
        session->log.get());
    StationWindowWin32Options options;
    options.columns = session->file.columns;  // the tiles sit as the slots do on the fixture
    options.finish = [&run] { run.Finish(); };
    StationWindowWin32 window(instance, run, HeadingOf(session->file, path), options);
    shown = &window;
    run.Start();
    window.Show(SW_SHOWMAXIMIZED);
    const int code = window.Run();
    run.Finish();  // the window finished it already, unless the loop ended otherwise
    shown = nullptr;
    return code;
  } catch (const std::exception& failure) {
    ShowError(WideOf(failure.what()));
    return 1;
  }
}
