// How a --port argument reads as a device path or a port name on this system.
#include <gtest/gtest.h>

#include "platform/serial_device.h"

namespace {

// Pins how a port argument splits into folder and name, with cases picked per platform at compile
// time. A bare name gets the system's device folder; in a path, everything up to the last
// separator is the folder.
TEST(DevicePath, SplitsIntoTheFolderAndThePortName) {
  const struct {
    std::string path;
    bool isPath;
    std::string folder;
    std::string name;
  } cases[] = {
#ifdef _WIN32
      {"COM5", false, "\\\\.\\", "COM5"},
      {"\\\\.\\COM12", true, "\\\\.\\", "COM12"},
      {"//./COM12", true, "//./", "COM12"},
#else
      {"ttyUSB0", false, "/dev/", "ttyUSB0"},
      {"/dev/ttyUSB0", true, "/dev/", "ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI-if00-port0", true, "/dev/serial/by-id/", "usb-FTDI-if00-port0"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDevicePath(c.path), c.isPath) << c.path;
    const DevicePathParts parts = SplitDevicePath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    // Joining the parts gives a path back unchanged, so //./COM12 keeps its forward slashes.
    EXPECT_EQ(parts.folder + parts.name, c.isPath ? c.path : SystemDeviceFolder() + c.path);
  }
}

TEST(DevicePath, PortNamesCompareAsTheSystemNamesThem) {
#ifdef _WIN32
  EXPECT_TRUE(SamePortName("com5", "COM5"));
#else
  EXPECT_FALSE(SamePortName("ttyusb0", "ttyUSB0"));
#endif
  // COM5 is a prefix of COM50, so the whole name has to be compared.
  EXPECT_FALSE(SamePortName("COM5", "COM50"));
}

}  // namespace
