#pragma once

#include <chrono>
#include <string>
#include <string_view>

// A pseudo terminal standing in for the adapter and the module behind it. The slave side is
// reachable as <Folder()><kPortName> through a symlink; the master plays the module, and
// closing it (Unplug) is what an unplugged adapter looks like to the port.
class PtyModule {
 public:
  static constexpr const char* kPortName = "ttyPTY0";

  PtyModule();  // throws std::runtime_error when no pseudo terminal can be had
  ~PtyModule();
  PtyModule(const PtyModule&) = delete;
  PtyModule& operator=(const PtyModule&) = delete;

  // The device folder to give the port, ending with '/'.
  const std::string& Folder() const { return folder_; }
  // The slave device itself (/dev/pts/N).
  const std::string& SlavePath() const { return slavePath_; }
  // The master; terminal attribute calls on it act on the slave side.
  int Master() const { return master_; }

  // The module sends: every byte is written to the master.
  void Send(std::string_view bytes);
  // What the module received: reads until `count` bytes are in or `timeout` passes.
  std::string Receive(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads whatever arrives until `quiet` passes without a further byte.
  std::string Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

  void Unplug();

 private:
  std::string folder_;
  std::string link_;
  std::string slavePath_;
  int master_ = -1;
};
