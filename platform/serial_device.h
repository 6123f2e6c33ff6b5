#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The outcome of a serial device call. On a failure the system's error code (errno, or
// GetLastError on Windows) still holds the cause reported by the failing call, for a message
// or a log.
enum class SerialStatus {
  kOk,
  kOpenFailed,        // any other reason the device cannot be opened (errno tells)
  kNoSuchDevice,      // nothing at the path, or a name that is not a plain device name
  kNoPermission,      // the user may not open the device
  kHeld,              // another program holds the device
  kNotSerialDevice,   // a character device that is not a terminal (no line settings)
  kNotCharDevice,     // the path names something other than a character device
  kQueuesRefused,     // the driver refused receive and transmit queues of kQueueSize bytes
  kStopSignalFailed,  // the workers' stop signal could not be created
  kStopped,           // Stop() was called
  kHangup,            // the device is gone (unplugged, driver error)
  kReadError,         // reading failed with an error other than a hang-up (errno tells)
  kWriteError,        // writing failed with an error other than a hang-up (errno tells)
};

// Where this system keeps its serial devices, ending with the path separator: "/dev/", or the
// device namespace prefix "\\.\" on Windows.
std::string SystemDeviceFolder();

// A device path as this system writes it, split into the folder a SerialDevice takes and the
// port name it opens there: "/dev/ttyUSB0" into "/dev/" and "ttyUSB0", "\\.\COM12" into
// "\\.\" and "COM12". A text without a folder is a port name in SystemDeviceFolder().
struct DevicePathParts {
  std::string folder;
  std::string name;
};
DevicePathParts SplitDevicePath(const std::string& path);
// Whether the text is written as a device path (it has a folder) rather than as a port name.
bool IsDevicePath(const std::string& text);
// Whether a device stands at the path, found without opening it.
bool DeviceExists(const std::string& path);
// Whether two port names name the same port: as written on POSIX systems, in any case on
// Windows ("com5" is COM5).
bool SamePortName(const std::string& a, const std::string& b);

// One open serial device at 19200 bit/s, 8 data bits, no parity, 1 stop bit, no flow control,
// DTR and RTS off. Every terminal setting of the tool is made here and nowhere else.
//
// Threads: ReadChunk (one receiving thread) and WriteAll (one transmitting thread) may run at
// the same time as Stop(); Open and Close belong to the owner while neither of them runs.
class SerialDevice {
 public:
  // Largest chunk ReadChunk delivers.
  static constexpr std::size_t kMaxChunk = 2048;
  // A chunk ends this long after its last byte.
  static constexpr int kChunkGapMs = 50;
  // The receive and transmit queues asked of a driver that has them (Windows).
  static constexpr unsigned kQueueSize = 4096;

  // Port names map to <deviceFolder><name>: "/dev/ttyUSB0", or "\\.\COM5" in the device
  // namespace of Windows.
  explicit SerialDevice(std::string deviceFolder = SystemDeviceFolder());
  ~SerialDevice();  // closes
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens the named port for exclusive use, sets the line up and empties both directions, so
  // that nothing received before the open is ever read. A name that is empty, ".", "..", or
  // holds '/' or a NUL byte opens nothing and gives kNoSuchDevice. On failure nothing stays
  // open, and LastError() holds the errno of the call that failed.
  SerialStatus Open(const std::string& portName);
  bool IsOpen() const;
  // The errno of the last failed Open.
  int LastError() const { return lastError_; }
  // The device a port name opens: <deviceFolder>/<name>.
  std::string DevicePath(const std::string& portName) const { return deviceFolder_ + portName; }

  // Waits without limit for the first byte, then gathers bytes until kChunkGapMs pass without
  // a further one or `capacity` bytes are in. kOk: `got` >= 1 bytes in `buffer`. kHangup: the
  // device is gone; the `got` bytes read before that are still valid. kReadError: the wait or
  // the read failed otherwise, and the system's error code (LastSystemError) is the failing
  // call's; `got` as for kHangup. kStopped: `got` is 0.
  SerialStatus ReadChunk(char* buffer, std::size_t capacity, std::size_t& got);

  // Waits up to `timeoutMs` for bytes, then reads what is there, at most `capacity`, without
  // waiting for more. kOk: `got` bytes (0 when the time passed first). kHangup: the device is
  // gone. kReadError: as for ReadChunk. kStopped: Stop() was called.
  SerialStatus ReadAvailable(char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs);

  // Writes every byte, continuing partial writes, without a time limit. kOk, kStopped, kHangup
  // (the device is gone, told apart by the same rule as for a read), or kWriteError: the write
  // or its wait failed otherwise, and the system's error code (LastSystemError) is the failing
  // call's. After a failure some of the bytes may have gone out.
  SerialStatus WriteAll(const char* data, std::size_t size);

  // Waits until the device has sent every byte written, at most `timeoutMs`; false when bytes
  // are still waiting then (or the device cannot tell).
  bool WaitUntilSent(int timeoutMs);

  // Wakes both ReadChunk and WriteAll for good (they return kStopped from then on) and
  // discards output not yet sent, so that nothing waits on it.
  void Stop();

  // Releases the device; never waits for unsent output. Does nothing when closed.
  void Close();

 private:
  struct Handles;  // the system's handles of the device and of the stop signal

  SerialStatus Fail(SerialStatus status, int error);

  std::string deviceFolder_;
  std::unique_ptr<Handles> handles_;
  int lastError_ = 0;
};
