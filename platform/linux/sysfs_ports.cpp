#include "platform/linux/sysfs_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

namespace {

// What each adapter driver calls its ports in the device manager of the other platform, so
// that the same adapter passes or fails the USB test alike on both.
struct DriverDescription {
  std::string_view driver;
  std::string_view description;
};
constexpr DriverDescription kDriverDescriptions[] = {
    {"ftdi_sio", "USB Serial Port"},
    {"ch341-uart", "USB-SERIAL CH340"},
    {"cp210x", "Silicon Labs CP210x USB to UART Bridge"},
    {"pl2303", "Prolific USB-to-Serial Comm Port"},
    {"cdc_acm", "USB Serial Device"},
};
constexpr std::string_view kOtherDescription = "Communications Port";

std::string_view DescribeDriver(std::string_view driver) {
  for (const DriverDescription& known : kDriverDescriptions) {
    if (known.driver == driver) return known.description;
  }
  return kOtherDescription;
}

struct TtyPort {
  std::string name;
  std::string driver;  // empty when the device has no driver link
};

// What a port name is ordered by, found once per name: the name without its trailing
// number, then that number's value, then the name itself (ttyS02 before ttyS2).
struct NameKey {
  std::string_view stem;
  std::string_view number;  // without leading zeros
  std::string_view name;

  explicit NameKey(std::string_view portName) : name(portName) {
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    stem = name.substr(0, digits);
    while (digits < name.size() && name[digits] == '0') ++digits;
    number = name.substr(digits);
  }

  // ttyS2 before ttyS10, ttyUSB9 before ttyUSB10.
  bool operator<(const NameKey& other) const {
    if (const int byStem = stem.compare(other.stem); byStem != 0) return byStem < 0;
    if (number.size() != other.number.size()) return number.size() < other.number.size();
    if (const int byNumber = number.compare(other.number); byNumber != 0) return byNumber < 0;
    return name < other.name;
  }
};

// The class/tty folder, open for lookups relative to it. A scan lists it once per port, so
// each entry costs as few calls as possible: one for a port whose device has a driver.
class TtyFolder {
 public:
  explicit TtyFolder(const std::string& path) : dir_(opendir(path.c_str())) {}
  ~TtyFolder() {
    if (dir_ != nullptr) closedir(dir_);
  }
  TtyFolder(const TtyFolder&) = delete;
  TtyFolder& operator=(const TtyFolder&) = delete;

  // The ports in name order; none when the folder cannot be read.
  std::vector<TtyPort> Ports() {
    std::vector<TtyPort> ports;
    if (dir_ == nullptr) return ports;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir_)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    std::vector<NameKey> order(names.begin(), names.end());
    std::sort(order.begin(), order.end());
    for (const NameKey& key : order) {
      std::optional<TtyPort> port = Examine(std::string(key.name));
      if (port) ports.push_back(std::move(*port));
    }
    return ports;
  }

 private:
  std::optional<TtyPort> Examine(const std::string& name) const {
    TtyPort port{name, DriverName(name)};
    if (port.driver.empty() && !HasDevice(name)) return std::nullopt;
    if (IsSerialPlaceholder(name)) return std::nullopt;
    return port;
  }

  // The basename of N/device/driver; empty when there is no such link.
  std::string DriverName(const std::string& name) const {
    std::array<char, 4096> target;
    const ssize_t length =
        readlinkat(dirfd(dir_), (name + "/device/driver").c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) == target.size()) return {};
    const std::string_view path(target.data(), static_cast<size_t>(length));
    return std::string(path.substr(path.find_last_of('/') + 1));
  }

  bool HasDevice(const std::string& name) const {
    struct stat status;
    return fstatat(dirfd(dir_), (name + "/device").c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // A ttyS* entry whose type reads 0 has no UART behind it.
  bool IsSerialPlaceholder(const std::string& name) const {
    if (!name.starts_with("ttyS")) return false;
    const int file = openat(dirfd(dir_), (name + "/type").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    std::array<char, 32> text;
    const ssize_t length = read(file, text.data(), text.size());
    close(file);
    if (length <= 0) return false;
    int type = -1;
    const bool parsed = std::from_chars(text.data(), text.data() + length, type).ec == std::errc();
    return parsed && type == 0;
  }

  DIR* dir_;
};

// The port map over one listing: each entry holds its own name as the port name.
class SysfsPortMap : public PortMapReader {
 public:
  explicit SysfsPortMap(std::vector<std::string> ports) : ports_(std::move(ports)) {}

  std::vector<std::string> ValueNames() override { return ports_; }

  std::string ReadPortName(const std::string& valueName) override {
    const bool present = std::find(ports_.begin(), ports_.end(), valueName) != ports_.end();
    return present ? valueName : std::string();
  }

 private:
  std::vector<std::string> ports_;
};

}  // namespace

SysfsPorts::SysfsPorts(std::string root) : root_(std::move(root)) {}

std::unique_ptr<PortMapReader> SysfsPorts::OpenPortMap() {
  std::vector<std::string> names;
  for (TtyPort& port : TtyFolder(root_ + "/class/tty").Ports()) names.push_back(port.name);
  return std::make_unique<SysfsPortMap>(std::move(names));
}

std::optional<std::vector<PresentDevice>> SysfsPorts::PresentPortDevices() {
  std::vector<PresentDevice> devices;
  for (const TtyPort& port : TtyFolder(root_ + "/class/tty").Ports()) {
    std::string friendlyName(DescribeDriver(port.driver));
    friendlyName += " (" + port.name + ")";
    devices.push_back({std::move(friendlyName)});
  }
  return devices;
}

std::unique_ptr<PortsProvider> MakeSystemPorts(const SystemPaths& paths) {
  return std::make_unique<SysfsPorts>(paths.sysfsRoot);
}
