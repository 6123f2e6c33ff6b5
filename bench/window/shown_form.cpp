#include "bench/window/shown_form.h"

#include <cstdlib>
#include <cstring>

#include "platform/qt/window_thread.h"

ShownForm::ShownForm(const std::string& deviceFolder) {
  char pattern[] = "/tmp/bleconf-bench-XXXXXX";
  folder_ = ::mkdtemp(pattern);
  std::filesystem::create_directories(folder_ / "sys" / "class" / "tty");
  RxHistory.clear();
  IniOptions.reset();
  FormSetup setup;
  setup.configPath = (folder_ / "config.ini").string();
  setup.sysfsRoot = (folder_ / "sys").string();
  setup.deviceFolder = deviceFolder;
  form_ = std::make_unique<TForm1>(setup);
  form_->FormCreate();
  form_->show();
  ProcessPendingMessages();
}

ShownForm::~ShownForm() {
  form_.reset();
  RxHistory.clear();
  RxHistory.shrink_to_fit();
  std::filesystem::remove_all(folder_);
}

void ShownForm::FillLog(int lines) {
  for (int i = 0; i < lines; ++i) form_->AddLog(kReplyLine);
  ProcessPendingMessages();
}

void ShownForm::FillHistory(int chunks) {
  for (int i = 0; i < chunks; ++i) {
    RxHistory.append(kReplyLine);
    RxHistory.push_back('\n');
  }
}
