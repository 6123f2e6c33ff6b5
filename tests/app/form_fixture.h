#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "app/unit1.h"

// A window whose settings file, sysfs tree and device folder live in a fresh temporary
// folder, with the receive history and settings record of earlier tests cleared.
class FormTest : public testing::Test {
 protected:
  FormTest();
  ~FormTest() override;

  // Builds the window and runs FormCreate, as the tool's start does.
  TForm1& StartForm();
  // Makes sysfs show an FTDI adapter on port `name`.
  void AddFtdiPort(const std::string& name);
  // The log box's lines.
  QStringList MemoLines() const;

  std::filesystem::path folder_;
  std::filesystem::path configPath_;
  std::filesystem::path sysfsRoot_;
  std::filesystem::path deviceFolder_;
  std::unique_ptr<TForm1> form_;
};

QString Utf8(const char* text);
// Shows a QString readably in a failed expectation.
void PrintTo(const QString& text, std::ostream* out);
std::string Cp936(const char* utf8);
