#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/unit1.h"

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

  TForm1& Form() { return *form_; }
  // Logs `lines` replies, as the receive handler would, and lets the window repaint.
  void FillLog(int lines);
  // Makes the receive history hold `chunks` replies, as the receive handler would.
  void FillHistory(int chunks);

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TForm1> form_;
};
