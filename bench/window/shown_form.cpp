/*
 * RxHistory and IniOptions are shared beyond any one form, so both are reset before the window is
 * built on them.
 */
#include "bench/window/shown_form.h"

#include "platform/qt/window_thread.h"

ShownForm::ShownForm(const std::string& deviceFolder) {
  RxHistory.clear();
  IniOptions.reset();
  FormSetup setup;
  setup.config = {folder_.File("config.ini"), ""};
  setup.ports.sysfsRoot = sysfs_.Root();
  setup.ports.deviceFolder = deviceFolder;
  window_ = std::make_unique<TForm1Window>(setup);
  window_->Form().FormCreate();
  window_->show();
  ProcessPendingMessages();
}

ShownForm::~ShownForm() {
  window_.reset();
  RxHistory.clear();
  // clear() may keep the capacity; this asks for the memory back before the next benchmark.
  RxHistory.shrink_to_fit();
}

void ShownForm::FillLog(int lines) {
  for (int i = 0; i < lines; ++i) Form().AddLog(kReplyLine);
  ProcessPendingMessages();
}

void ShownForm::FillHistory(int chunks) {
  for (int i = 0; i < chunks; ++i) {
    // Each chunk adds 22 bytes: 21 of reply, then the newline.
    RxHistory.append(kReplyLine);
    RxHistory.push_back('\n');
  }
}
