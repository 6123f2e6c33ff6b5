#include "tests/support/fake_sysfs_tree.h"

#include <fstream>

namespace fs = std::filesystem;

FakeSysfsTree::FakeSysfsTree() {
  fs::create_directories(fs::path(Root()) / "class" / "tty");
}

void FakeSysfsTree::AddPort(const std::string& name, const std::string& driver) {
  const fs::path root = Root();
  const fs::path device = root / "devices" / name;
  fs::create_directories(device);
  AddTty(name);
  fs::create_directory_symlink("../../../devices/" + name, TtyFolder(name) / "device");
  if (driver.empty()) return;
  fs::create_directories(root / "bus" / "drivers" / driver);
  fs::create_directory_symlink("../../bus/drivers/" + driver, device / "driver");
}

void FakeSysfsTree::AddTty(const std::string& name) {
  fs::create_directories(TtyFolder(name));
}

void FakeSysfsTree::SetType(const std::string& name, const std::string& contents) {
  std::ofstream(TtyFolder(name) / "type") << contents;
}

fs::path FakeSysfsTree::TtyFolder(const std::string& name) const {
  return fs::path(Root()) / "class" / "tty" / name;
}
