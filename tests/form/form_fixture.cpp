/*
 * Builds the form under test and clears the global receive history and settings before and after
 * each test, so that nothing passes from one test to the next.
 */
#include "tests/form/form_fixture.h"

#include <filesystem>

#include "platform/codepage.h"

FormTest::FormTest() {
  std::filesystem::create_directories(DeviceFolder());
  RxHistory.clear();
  IniOptions.reset();
}

FormTest::~FormTest() {
  form_.reset();
  IniOptions.reset();
  RxHistory.clear();
}

TForm1& FormTest::StartForm() {
  // The form was built on *view_, so it must go before that view is replaced.
  form_.reset();
  view_ = std::make_unique<RecordingView>();
  FormSetup setup;
  setup.config = {ConfigPath(), ""};  // no per-user folder
  setup.ports.sysfsRoot = sysfs_.Root();
  setup.ports.deviceFolder = DeviceFolder();
  setup.portLists = portLists_;
  form_ = std::make_unique<TForm1>(*view_, setup);
  form_->FormCreate();
  return *form_;
}

std::string Cp936(const char* utf8) {
  return Utf8ToCp936(utf8);
}
