#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

// A throwaway sysfs root in a temporary folder, laid out as the kernel lays it out: each
// port's device link points into devices/, and each device's driver link into
// bus/drivers/, both relative. Removed with everything in it when the object goes.
class FakeSysfsTree {
 public:
  FakeSysfsTree();

  std::string Root() const { return folder_.Path(); }

  // A tty with a device behind it; the device has a driver link unless driver is empty.
  void AddPort(const std::string& name, const std::string& driver);
  // A port of a USB adapter that the tool lists: its driver is ftdi_sio.
  void AddFtdiPort(const std::string& name) { AddPort(name, "ftdi_sio"); }

  // A tty with no device link (a virtual console, the console itself).
  void AddTty(const std::string& name);

  // Writes the tty's type file, as the kernel gives it for serial ports ("0\n" for none).
  void SetType(const std::string& name, const std::string& contents);

 private:
  std::filesystem::path TtyFolder(const std::string& name) const;

  TempFolder folder_;
};
