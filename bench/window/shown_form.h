#pragma once

#include <memory>
#include <string>

#include "app/form1_window.h"
#include "tests/support/fake_sysfs_tree.h"
#include "tests/support/temp_folder.h"

// A reply as the module sends it: one line with its CR LF.
inline constexpr const char* kReplyLine = "OK+Set:5a3c7e19b2d4\r\n";

// The main window started as the tool starts it (constructor, FormCreate, shown), with its
// settings file in a fresh temporary folder and no serial ports, and the receive history
// emptied. `deviceFolder` is where its port opens devices.
class ShownForm {
 public:
  explicit ShownForm(const std::string& deviceFolder = "/nonexistent/");
  ~ShownForm();
  ShownForm(const ShownForm&) = delete;
  ShownForm& operator=(const ShownForm&) = delete;

  TForm1& Form() { return window_->Form(); }
  // Logs `lines` replies, as the receive handler would, and lets the window repaint.
  void FillLog(int lines);
  // Makes the receive history hold `chunks` replies, as the receive handler would.
  void FillHistory(int chunks);

 private:
  TempFolder folder_;
  FakeSysfsTree sysfs_;
  std::unique_ptr<TForm1Window> window_;
};
