#include <windows.h>
// windows.h first
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/windows/window_text.h"
#include "text/cp936.h"
#include "win32/message_dialog.h"

// The message dialog as it stands on the screen, asked of its own controls while it is shown:
// every line its text control makes lies inside what the control shows (or the control
// scrolls), whatever the text's break opportunities. Needs a display and code page 936.

namespace {

constexpr char kTitle[] = "Bleconf";

// What the dialog showed, gathered while it was up.
struct Shown {
  bool found = false;
  std::string caption;
  bool ownerDisabled = false;
  std::vector<std::string> buttons;
  std::wstring text;
  int lines = 0;
  int lineHeight = 0;
  bool scrollBar = false;
  RECT textRect{};      // the control's formatting rectangle, in its client area
  RECT bodyClient{};    // the text control's client area
  RECT body{};          // the text control, in the dialog's client area
  RECT ok{};            // the OK button, in the dialog's client area
  RECT dialogClient{};  //
  RECT dialog{};        // on the screen
  // Per line of the control: its first character's top, or -1 for an empty line.
  std::vector<int> lineTops;
  std::vector<int> lineBottoms;  // its last character's bottom (top + line height)
  std::vector<int> lineRights;   // its last character's left edge
};

HWND g_owner = nullptr;
Shown* g_shown = nullptr;
int g_ticks = 0;

RECT PlaceIn(HWND control, HWND dialog) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The client position of a character of the text control (its top left corner).
POINT PositionOf(HWND body, LRESULT index) {
  const LRESULT packed = SendMessageW(body, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
  return {static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
}

void Inspect(HWND dialog, Shown& shown) {
  shown.found = true;
  shown.caption = TextOf(dialog);
  shown.ownerDisabled = !IsWindowEnabled(g_owner);
  GetClientRect(dialog, &shown.dialogClient);
  GetWindowRect(dialog, &shown.dialog);
  HWND body = nullptr;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == "Button") {
      shown.buttons.push_back(TextOf(child));
      shown.ok = PlaceIn(child, dialog);
    } else if (ClassOf(child) == "Edit") {
      body = child;
    }
  }
  if (body == nullptr) return;
  shown.body = PlaceIn(body, dialog);
  GetClientRect(body, &shown.bodyClient);
  SendMessageW(body, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown.textRect));
  shown.scrollBar = (GetWindowLongPtrW(body, GWL_STYLE) & WS_VSCROLL) != 0;
  shown.text.resize(static_cast<std::size_t>(GetWindowTextLengthW(body)) + 1);
  shown.text.resize(static_cast<std::size_t>(
      GetWindowTextW(body, shown.text.data(), static_cast<int>(shown.text.size()))));
  const HDC dc = GetDC(body);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(body, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(body, dc);
  shown.lineHeight = metrics.tmHeight;
  shown.lines = static_cast<int>(SendMessageW(body, EM_GETLINECOUNT, 0, 0));
  for (int line = 0; line < shown.lines; ++line) {
    const LRESULT start = SendMessageW(body, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    const LRESULT length = SendMessageW(body, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    if (length <= 0) {
      shown.lineTops.push_back(-1);
      shown.lineBottoms.push_back(-1);
      shown.lineRights.push_back(-1);
      continue;
    }
    // Its last character that is no blank: a blank where the line wraps may hang past the edge.
    std::wstring buffer(static_cast<std::size_t>(length) + 8, L'\0');
    buffer[0] = static_cast<wchar_t>(buffer.size());
    buffer.resize(static_cast<std::size_t>(SendMessageW(body, EM_GETLINE, static_cast<WPARAM>(line),
                                                        reinterpret_cast<LPARAM>(buffer.data()))));
    const std::size_t lastShown = buffer.find_last_not_of(L' ');
    const POINT first = PositionOf(body, start);
    const POINT last = PositionOf(
        body, start + static_cast<LRESULT>(lastShown == std::wstring::npos ? 0 : lastShown));
    shown.lineTops.push_back(first.y);
    shown.lineBottoms.push_back(last.y + shown.lineHeight);
    shown.lineRights.push_back(last.x);
  }
}

// Runs on the dialog's own message loop: finds the dialog, looks at it and presses OK.
void CALLBACK OnTick(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  while ((dialog = FindWindowExA(nullptr, dialog, "TMessageForm", nullptr)) != nullptr) {
    if (GetWindow(dialog, GW_OWNER) == g_owner && IsWindowVisible(dialog)) break;
  }
  if (dialog != nullptr) {
    KillTimer(nullptr, timer);
    Inspect(dialog, *g_shown);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  } else if (++g_ticks > 500) {  // no dialog came: end its loop rather than hang
    KillTimer(nullptr, timer);
    PostQuitMessage(1);
  }
}

Shown ShowAndLook(const std::string& text) {
  // A quit request left by an earlier test's window would end the dialog's loop at once.
  MSG leftOver;
  while (PeekMessageA(&leftOver, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  Shown shown;
  g_shown = &shown;
  g_ticks = 0;
  SetTimer(nullptr, 0, 20, OnTick);
  ShowMessageDialog(g_owner, kTitle, text);
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  g_shown = nullptr;
  return shown;
}

std::wstring Wide(const std::string& cp936) {
  std::wstring wide(cp936.size() + 1, L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(936, 0, cp936.data(), static_cast<int>(cp936.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct DialogCase {
  const char* what;
  std::string text;
  int fewestLines;
  bool wrapsNearHalfScreen;  // long enough that lines reach close to half the screen width
  bool scrolls;
};

void PrintTo(const DialogCase& c, std::ostream* out) {
  *out << c.what;
}

const std::string kMacExample =
    "MAC\xB2\xBB\xD5\xFD\xC8\xB7 \xCA\xBE\xC0\xFD\xA3\xBA"
    "11:22:33:44:55:66";  // MAC不正确 示例：11:22:33:44:55:66
const std::string kChineseSentence =
    "\xC9\xE8\xD6\xC3\xCD\xEA\xB3\xC9\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xC1\xAC\xBD\xD3\xC4\xA3"
    "\xBF\xE9\xA1\xA3";  // 设置完成，请重新连接模块。
const std::string kFullWidthComma = "\xA3\xAC";

class MessageDialogTest : public testing::TestWithParam<DialogCase> {
 protected:
  static void SetUpTestSuite() {
    g_owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                              100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  static void TearDownTestSuite() { DestroyWindow(g_owner); }
};

TEST_P(MessageDialogTest, EveryLineOfTheTextIsShown) {
  const DialogCase& c = GetParam();
  const Shown shown = ShowAndLook(c.text);
  ASSERT_TRUE(shown.found) << "no dialog appeared";
  EXPECT_EQ(shown.caption, kTitle);
  EXPECT_TRUE(shown.ownerDisabled) << "not modal";
  EXPECT_TRUE(IsWindowEnabled(g_owner));
  EXPECT_EQ(shown.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(shown.text, Wide(ToCrLfLineBreaks(c.text)));
  EXPECT_GE(shown.lines, c.fewestLines);
  ASSERT_GT(shown.lineHeight, 0);

  const int textHeight = shown.textRect.bottom - shown.textRect.top;
  EXPECT_EQ(shown.scrollBar, c.scrolls);
  if (shown.scrollBar) {
    EXPECT_GT(shown.lines * shown.lineHeight, shown.bodyClient.bottom);
  } else {
    EXPECT_LE(shown.lines * shown.lineHeight, shown.bodyClient.bottom);
    EXPECT_LE(shown.lines * shown.lineHeight, textHeight);
    for (std::size_t line = 0; line < shown.lineTops.size(); ++line) {
      if (shown.lineTops[line] < 0) continue;  // an empty line
      SCOPED_TRACE("line " + std::to_string(line));
      EXPECT_GE(shown.lineTops[line], shown.textRect.top);
      EXPECT_LE(shown.lineBottoms[line], shown.textRect.bottom);
      EXPECT_LE(shown.lineBottoms[line], shown.bodyClient.bottom);
      EXPECT_LT(shown.lineRights[line], shown.textRect.right);
    }
  }

  // The text wraps at half the screen width; the dialog and its OK lie on the screen.
  const int halfScreen = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int textWidth = shown.textRect.right - shown.textRect.left;
  EXPECT_LE(textWidth, halfScreen);
  if (c.wrapsNearHalfScreen) {
    EXPECT_GT(textWidth, halfScreen * 3 / 4);
  }
  EXPECT_GE(shown.body.left, 0);
  EXPECT_LE(shown.body.right, shown.dialogClient.right);
  EXPECT_LE(shown.body.bottom, shown.ok.top);
  EXPECT_LE(shown.ok.bottom, shown.dialogClient.bottom);
  EXPECT_GE(shown.dialog.top, 0);
  EXPECT_GE(shown.dialog.left, 0);
  EXPECT_LE(shown.dialog.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_LE(shown.dialog.right, GetSystemMetrics(SM_CXSCREEN));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MessageDialogTest,
    testing::Values(
        DialogCase{"MacExample", kMacExample, 1, false, false},
        DialogCase{"ReceiveHistory", "OK+FIRST\nOK+SECOND\nOK+THIRD LAST\n", 3, false, false},
        DialogCase{"WrapsAtWords",
                   Repeat("the module answered with a reply that is long enough to wrap ", 12), 4,
                   true, false},
        DialogCase{"WrapsAtFullWidthPunctuation",
                   Repeat("ABCDEFGHIJKLMNOPQRSTUVWXYZ" + kFullWidthComma, 16), 4, true, false},
        DialogCase{"WrapsChineseText", Repeat(kChineseSentence, 20), 3, true, false},
        DialogCase{"NoBreakOpportunity", std::string(600, 'W'), 4, true, false},
        DialogCase{"NoBreakOpportunityEndsTheText", "OK+" + std::string(300, '7') + " LAST", 2,
                   true, false},
        DialogCase{"TallerThanTheScreen", Repeat("OK+LINE\n", 200), 200, false, true}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.what); });

// Taller text makes a taller dialog, up to the screen.
TEST_F(MessageDialogTest, GrowsWithTheText) {
  const Shown one = ShowAndLook("OK+ONE");
  const Shown five = ShowAndLook("1\n2\n3\n4\n5");
  ASSERT_TRUE(one.found && five.found);
  EXPECT_GE(five.body.bottom - five.body.top, 5 * five.lineHeight);
  EXPECT_GT(five.dialog.bottom - five.dialog.top, one.dialog.bottom - one.dialog.top);
  EXPECT_LT(one.dialog.right - one.dialog.left, GetSystemMetrics(SM_CXSCREEN) / 2);
}

}  // namespace
