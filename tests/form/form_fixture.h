#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "form/unit1.h"
#include "tests/support/fake_sysfs_tree.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_folder.h"

// A form on a recording view, with its settings file and device folder in a fresh temporary
// folder and its ports in a fake sysfs tree; the receive history and the remembered settings
// of earlier tests are cleared.
class FormTest : public testing::Test {
 protected:
  FormTest();
  ~FormTest() override;

  // Starts the form as the tool starts it (constructor, FormCreate) on a fresh view, as a new
  // run of the tool would; a form started before goes first. Its scans read portLists_ when
  // set, the fake sysfs tree otherwise.
  TForm1& StartForm();

  std::string ConfigPath() const { return folder_.File("config.ini"); }
  std::string DeviceFolder() const { return folder_.File("dev") + "/"; }

  TempFolder folder_;
  FakeSysfsTree sysfs_;
  std::shared_ptr<PortsProvider> portLists_;
  std::unique_ptr<RecordingView> view_;
  std::unique_ptr<TForm1> form_;
};

// A code page 936 text from UTF-8 source text.
std::string Cp936(const char* utf8);
