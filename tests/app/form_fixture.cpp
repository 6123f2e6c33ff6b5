/*
 * Gives each test a private folder tree in place of the real settings file, sysfs and device
 * folder, and clears the process-wide receive history and settings record. StartForm hands these
 * paths to a new form and runs FormCreate; MemoLines reads that form, so it needs StartForm first.
 * Ports come from AddFtdiPort, which builds the device and driver links under the sysfs root.
 */
#include "form_fixture.h"

#include <QPlainTextEdit>
#include <cstdlib>

#include "platform/codepage.h"

namespace fs = std::filesystem;

FormTest::FormTest() {
  char pattern[] = "/tmp/bleconf-window-XXXXXX";
  folder_ = mkdtemp(pattern);
  configPath_ = folder_ / "config.ini";
  sysfsRoot_ = folder_ / "sys";
  deviceFolder_ = folder_ / "dev";
  fs::create_directories(sysfsRoot_ / "class" / "tty");
  fs::create_directories(deviceFolder_);
  RxHistory.clear();
  IniOptions.reset();
}

FormTest::~FormTest() {
  // The form is destroyed first, so it is gone before its settings file and device folder are
  // deleted.
  form_.reset();
  fs::remove_all(folder_);
}

TForm1& FormTest::StartForm() {
  FormSetup setup;
  setup.configPath = configPath_.string();
  setup.sysfsRoot = sysfsRoot_.string();
  setup.deviceFolder = deviceFolder_.string() + "/";
  form_ = std::make_unique<TForm1>(setup);
  form_->FormCreate();
  return *form_;
}

void FormTest::AddFtdiPort(const std::string& name) {
  const fs::path device = folder_ / "devices" / name;
  const fs::path driver = folder_ / "drivers" / "ftdi_sio";
  fs::create_directories(device);
  fs::create_directories(driver);
  fs::create_symlink(driver, device / "driver");
  const fs::path tty = sysfsRoot_ / "class" / "tty" / name;
  fs::create_directories(tty);
  fs::create_directory_symlink(device, tty / "device");
}

QStringList FormTest::MemoLines() const {
  return form_->Memo1->toPlainText().split(QLatin1Char('\n'));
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
