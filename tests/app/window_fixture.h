#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <ostream>
#include <string>

#include "app/form1_window.h"
#include "tests/support/fake_sysfs_tree.h"
#include "tests/support/temp_folder.h"

// The Qt window of the form, with its settings file and device folder in a fresh temporary
// folder and its ports in a fake sysfs tree; the receive history and the remembered settings
// of earlier tests are cleared.
class WindowTest : public testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  // Builds the window and runs FormCreate, as the tool's start does.
  TForm1Window& StartWindow();
  // The log box's lines.
  QStringList MemoLines() const;

  std::string ConfigPath() const { return folder_.File("config.ini"); }
  std::string DeviceFolder() const { return folder_.File("dev") + "/"; }

  TempFolder folder_;
  FakeSysfsTree sysfs_;
  std::unique_ptr<TForm1Window> window_;
};

QString Utf8(const char* text);
std::string Cp936(const char* utf8);
// Shows a QString readably in a failed expectation.
void PrintTo(const QString& text, std::ostream* out);
