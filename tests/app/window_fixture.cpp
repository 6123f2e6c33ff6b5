/*
 * Runs the Qt window on a temporary folder and a fake sysfs tree, with the global history and
 * settings cleared before and after each test. StartWindow points Form1 at the new window's form
 * before FormCreate runs. MemoLines needs a started window.
 */
#include "tests/app/window_fixture.h"

#include <QPlainTextEdit>
#include <filesystem>

#include "platform/codepage.h"

WindowTest::WindowTest() {
  std::filesystem::create_directories(DeviceFolder());
  RxHistory.clear();
  IniOptions.reset();
}

WindowTest::~WindowTest() {
  window_.reset();
  IniOptions.reset();
  RxHistory.clear();
}

TForm1Window& WindowTest::StartWindow() {
  // A second call frees the old window first, so two windows never share the folder.
  window_.reset();
  FormSetup setup;
  setup.config = {ConfigPath(), ""};  // no per-user folder
  setup.ports.sysfsRoot = sysfs_.Root();
  setup.ports.deviceFolder = DeviceFolder();
  window_ = std::make_unique<TForm1Window>(setup);
  Form1 = &window_->Form();
  Form1->FormCreate();
  return *window_;
}

QStringList WindowTest::MemoLines() const {
  return window_->controls.Memo1->toPlainText().split(QLatin1Char('\n'));
}

QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

std::string Cp936(const char* utf8) {
  return Utf8ToCp936(utf8);
}

void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
