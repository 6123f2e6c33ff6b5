// Prints where the black-box scripts click each control: one line "name x y" per control of
// the control table, its centre relative to the window's client area (a child of GroupBox1
// shifted by the group box's place).
#include <cstdio>

#include "form/form1_controls.h"

int main() {
  const ControlRow& group = Form1Control("GroupBox1");
  for (const ControlRow& control : kForm1Controls) {
    const int left = control.left + (control.inGroupBox1 ? group.left : 0);
    const int top = control.top + (control.inGroupBox1 ? group.top : 0);
    std::printf("%s %d %d\n", control.name, left + control.width / 2, top + control.height / 2);
  }
  return 0;
}
