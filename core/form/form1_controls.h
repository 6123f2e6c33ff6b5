#pragma once

#include <array>
#include <string_view>

// The window's layout, written once: every front end builds its controls from this table, and
// the layout test, the start-up benchmark's replica and the black-box scripts' click positions
// read it too.

enum class ControlKind { Label, LinkLabel, Edit, Button, StatusBar, ComboBox, GroupBox, Memo };

struct ControlRow {
  const char* name;
  ControlKind kind;
  bool inGroupBox1;  // a child of GroupBox1; the position is then relative to it
  int left, top, width, height;
  const char* text;  // caption or preset text, code page 936
  const char* hint;  // nullptr: none
  bool visible;
};

// The dialog frame: not resizable, no minimise or maximise box, no icon in its caption.
struct FrameLayout {
  const char* caption;  // code page 936
  int left, top;
  int clientWidth, clientHeight;
  int fontPixelHeight;
};

inline constexpr FrameLayout kForm1Frame = {"\xC5\xE4\xD6\xC3\xC8\xED\xBC\xFE",  // 配置软件
                                            537,
                                            173,
                                            528,
                                            428,
                                            11};

// The controls in creation order.
extern const std::array<ControlRow, 23> kForm1Controls;

// The order in which Tab moves the focus; the first takes the focus when the window is
// first activated.
extern const std::array<const char*, 12> kForm1TabCycle;

// The index in kForm1Controls of a control by name; throws std::out_of_range for a name not in
// the table.
std::size_t Form1ControlRow(std::string_view name);
// The row of a control by name; throws std::out_of_range for a name not in the table.
const ControlRow& Form1Control(std::string_view name);
