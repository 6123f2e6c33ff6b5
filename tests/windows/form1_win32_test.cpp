#include <windows.h>
// windows.h first
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "form/form1_controls.h"
#include "form/unit1.h"
#include "tests/windows/window_text.h"
#include "win32/form1_win32.h"

// The native window against the control table: frame, controls, Tab cycle, log lines and the
// hand-over of tasks from other threads. Needs a display (the Windows test command has one).

namespace {

const char* ClassFor(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::LinkLabel:
      return "Static";
    case ControlKind::Edit:
    case ControlKind::Memo:
      return "Edit";
    case ControlKind::Button:
    case ControlKind::GroupBox:
      return "Button";
    case ControlKind::StatusBar:
      return "msctls_statusbar32";
    case ControlKind::ComboBox:
      return "ComboBox";
  }
  return "";
}

bool IsLabel(const ControlRow& row) {
  return row.kind == ControlKind::Label || row.kind == ControlKind::LinkLabel;
}

// The extent of the control's text on one line, drawn with the control's font.
SIZE TextExtentOf(HWND control) {
  const std::string text = TextOf(control);
  const HDC dc = GetDC(control);
  const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  const HGDIOBJ before = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
  RECT extent{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &extent,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, before);
  ReleaseDC(control, dc);
  return {extent.right - extent.left, extent.bottom - extent.top};
}

// The control's place in the frame's client area.
RECT PlaceOf(HWND control, HWND frame) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

class Form1Win32Test : public ::testing::Test {
 protected:
  Form1Win32Test() : window(GetModuleHandleA(nullptr)) { window.CreateForm(); }
  TForm1Win32 window;
};

TEST_F(Form1Win32Test, FrameIsAFixedDialogOfTheTablesSizeAndPlace) {
  const HWND frame = window.Handle();
  EXPECT_EQ(TextOf(frame), kForm1Frame.caption);
  RECT client;
  GetClientRect(frame, &client);
  EXPECT_EQ(client.right, kForm1Frame.clientWidth);
  EXPECT_EQ(client.bottom, kForm1Frame.clientHeight);
  RECT outer;
  GetWindowRect(frame, &outer);
  EXPECT_EQ(outer.left, kForm1Frame.left);
  EXPECT_EQ(outer.top, kForm1Frame.top);
  const LONG_PTR style = GetWindowLongPtrA(frame, GWL_STYLE);
  EXPECT_NE(style & WS_CAPTION, 0);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(GetWindowLongPtrA(frame, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);  // no caption icon
}

TEST_F(Form1Win32Test, EveryControlHasItsClassTextPlaceAndVisibility) {
  const ControlRow& group = Form1Control("GroupBox1");
  for (const ControlRow& row : kForm1Controls) {
    SCOPED_TRACE(row.name);
    const HWND control = window.Control(row.name);
    EXPECT_STRCASEEQ(ClassOf(control).c_str(), ClassFor(row.kind));
    EXPECT_EQ((GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0, row.visible);
    if (row.kind == ControlKind::StatusBar) continue;  // placed by the system at the bottom
    // The port list and the log hold what the first port scan put there.
    if (row.kind != ControlKind::ComboBox && row.kind != ControlKind::Memo) {
      EXPECT_EQ(TextOf(control), row.text);
    }
    const RECT place = PlaceOf(control, window.Handle());
    EXPECT_EQ(place.left, row.left + (row.inGroupBox1 ? group.left : 0));
    EXPECT_EQ(place.top, row.top + (row.inGroupBox1 ? group.top : 0));
    if (IsLabel(row)) {
      // A label grows to the right and down only as far as its text needs.
      const SIZE text = TextExtentOf(control);
      EXPECT_EQ(place.right - place.left, std::max<LONG>(row.width, text.cx));
      EXPECT_EQ(place.bottom - place.top, std::max<LONG>(row.height, text.cy));
      continue;
    }
    EXPECT_EQ(place.right - place.left, row.width);
    if (row.kind != ControlKind::ComboBox) {  // its height includes the drop-down list
      EXPECT_EQ(place.bottom - place.top, row.height);
    }
  }
}

// Measured with the font the control draws with: a static control cut at its edge, or
// wrapped onto a second line below its bottom, loses the end of its text.
TEST_F(Form1Win32Test, EveryLabelsWholeTextFitsItsControl) {
  for (const ControlRow& row : kForm1Controls) {
    if (!IsLabel(row)) continue;
    SCOPED_TRACE(row.name);
    const HWND control = window.Control(row.name);
    EXPECT_NE(SendMessageA(control, WM_GETFONT, 0, 0), 0) << "drawn with the system font";
    RECT client;
    GetClientRect(control, &client);
    const SIZE text = TextExtentOf(control);
    EXPECT_LE(text.cx, client.right) << "the text is " << text.cx << " pixels wide";
    EXPECT_LE(text.cy, client.bottom) << "the text is " << text.cy << " pixels high";
  }
}

// The buttons' captions and the edit boxes' presets need no growing: each is shown whole
// inside its control's frame and margins.
TEST_F(Form1Win32Test, EveryButtonCaptionAndPresetFitsItsControl) {
  for (const ControlRow& row : kForm1Controls) {
    if (row.kind != ControlKind::Button && row.kind != ControlKind::Edit) continue;
    SCOPED_TRACE(row.name);
    const HWND control = window.Control(row.name);
    EXPECT_EQ(TextOf(control), row.text);
    RECT client;
    GetClientRect(control, &client);
    int margins = 2 * (GetSystemMetrics(SM_CXEDGE) + 1);  // a button's frame and focus box
    if (row.kind == ControlKind::Edit) {
      const LRESULT edit = SendMessageA(control, EM_GETMARGINS, 0, 0);
      margins = LOWORD(edit) + HIWORD(edit);
    }
    const SIZE text = TextExtentOf(control);
    EXPECT_LE(text.cx + margins, client.right) << "the text is " << text.cx << " pixels wide";
    EXPECT_LE(text.cy, client.bottom) << "the text is " << text.cy << " pixels high";
  }
}

// What a label's growth may not do: add to where two visible controls overlap (the table
// itself lets Label5 reach under edtMajor), or take a control out of GroupBox1 or the client
// area.
TEST_F(Form1Win32Test, LabelsGrowIntoNoOtherControlAndStayInTheirArea) {
  const HWND frame = window.Handle();
  RECT client;
  GetClientRect(frame, &client);
  const ControlRow& groupRow = Form1Control("GroupBox1");
  const RECT group = PlaceOf(window.Control("GroupBox1"), frame);
  const auto placeOf = [&](const ControlRow& row) {
    RECT place = PlaceOf(window.Control(row.name), frame);
    if (row.kind == ControlKind::ComboBox) place.bottom = place.top + row.height;  // list closed
    return place;
  };
  const auto tablePlaceOf = [&](const ControlRow& row) {
    const int left = row.left + (row.inGroupBox1 ? groupRow.left : 0);
    const int top = row.top + (row.inGroupBox1 ? groupRow.top : 0);
    return RECT{left, top, left + row.width, top + row.height};
  };
  const auto overlapOf = [](const RECT& a, const RECT& b) {
    RECT overlap{};
    if (!IntersectRect(&overlap, &a, &b)) overlap = RECT{};
    return std::vector<LONG>{overlap.left, overlap.top, overlap.right, overlap.bottom};
  };
  for (const ControlRow& row : kForm1Controls) {
    if (!row.visible || row.kind == ControlKind::StatusBar) continue;
    SCOPED_TRACE(row.name);
    const RECT place = placeOf(row);
    const RECT area = row.inGroupBox1 ? group : client;
    EXPECT_TRUE(place.left >= area.left && place.top >= area.top && place.right <= area.right &&
                place.bottom <= area.bottom);
    if (std::string_view(row.name) == "GroupBox1") continue;
    for (const ControlRow& other : kForm1Controls) {
      if (&other == &row || !other.visible || other.kind == ControlKind::StatusBar ||
          std::string_view(other.name) == "GroupBox1") {
        continue;
      }
      EXPECT_EQ(overlapOf(place, placeOf(other)), overlapOf(tablePlaceOf(row), tablePlaceOf(other)))
          << "overlap with " << other.name;
    }
  }
}

TEST_F(Form1Win32Test, TabMovesThroughTheTablesCycle) {
  const HWND frame = window.Handle();
  for (std::size_t i = 0; i < kForm1TabCycle.size(); ++i) {
    const char* next = kForm1TabCycle[(i + 1) % kForm1TabCycle.size()];
    HWND reached = GetNextDlgTabItem(frame, window.Control(kForm1TabCycle[i]), FALSE);
    // Focus in a combo box rests on its text field, a child of the box.
    if (GetParent(reached) != frame) reached = GetParent(reached);
    EXPECT_EQ(reached, window.Control(next)) << "after " << kForm1TabCycle[i];
  }
}

TEST_F(Form1Win32Test, LogLinesAreAppendedAndABreakMakesSeveralLines) {
  window.ClearLog();
  window.AppendLogLine("first");
  window.AppendLogLine("a\nb");
  EXPECT_EQ(TextOf(window.Control("Memo1")), "first\r\na\r\nb");
  window.ClearLog();
  EXPECT_EQ(TextOf(window.Control("Memo1")), "");
}

TEST_F(Form1Win32Test, PortListShowsEntriesAndSelection) {
  window.PortListClear();
  for (const char* entry : {"\xcb\xa2\xd0\xc2", "COM3", "COM7"}) window.PortListAdd(entry);
  const HWND combo = window.Control("cbb_COM");
  EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);  // adding selects nothing
  window.PortListSelect(2);
  EXPECT_EQ(TextOf(combo), "COM7");
  window.PortListComplete(1, "cOM3", 1);
  EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(TextOf(combo), "cOM3");
  window.PortListSelect(-1);
  EXPECT_EQ(TextOf(combo), "");
}

TEST_F(Form1Win32Test, TypingCompletesAndBackspaceShortensACompletedName) {
  TPortList& ports = window.Form().cbb_COM;
  ports.Clear();
  for (const char* entry : {"COM5", "COM12"}) ports.Add(entry);
  const HWND combo = window.Control("cbb_COM");
  const HWND field = FindWindowExA(combo, nullptr, "Edit", nullptr);
  ASSERT_NE(field, nullptr);
  ports.SetSelected(-1);  // an empty field, raising nothing
  const auto type = [field](char key) { SendMessageA(field, WM_CHAR, key, 0); };
  type('c');
  EXPECT_EQ(TextOf(combo), "cOM5");
  type(VK_BACK);  // the completion goes
  EXPECT_EQ(TextOf(combo), "c");
  type(VK_BACK);
  EXPECT_EQ(TextOf(combo), "");
  type('C');  // typing completes again
  EXPECT_EQ(TextOf(combo), "COM5");
  EXPECT_EQ(ports.Selected(), 0);
}

TEST_F(Form1Win32Test, TasksFromOtherThreadsRunInOrderOnTheWindowsThread) {
  std::vector<int> ran;
  const std::thread::id windowThread = std::this_thread::get_id();
  bool onWindowThread = true;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      window.PostToWindow([&, i] {
        ran.push_back(i);
        onWindowThread = onWindowThread && std::this_thread::get_id() == windowThread;
      });
    }
  });
  worker.join();
  window.ProcessMessages();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(onWindowThread);
}

}  // namespace
