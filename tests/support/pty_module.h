#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/line_assembler.h"
#include "sim/pty_pair.h"
#include "tests/support/temp_folder.h"

// A pseudo terminal standing in for the adapter and the module behind it. The slave side is
// reachable through a symlink in a device folder; the master plays the module, and closing
// it (Unplug) is what an unplugged adapter looks like to the port.
//
// The module reads what the port sends in one of two ways: on demand (Receive, Drain), or,
// once RecordLines has started, on a thread of its own that keeps every line with the time it
// arrived (Lines, WaitForLines), cut as the simulator cuts them. The two do not mix.
class PtyModule {
 public:
  static constexpr const char* kPortName = "ttyPTY0";
  using Clock = std::chrono::steady_clock;
  struct Line {
    std::string bytes;  // with its line end
    Clock::time_point arrived;
  };

  // Links the slave as <Folder()><kPortName>, in a fresh temporary folder. Throws
  // std::runtime_error when no pseudo terminal can be had.
  PtyModule();
  // Links the slave as <deviceFolder>/<portName>; the link goes with the module.
  PtyModule(const std::string& deviceFolder, const std::string& portName);
  ~PtyModule();
  PtyModule(const PtyModule&) = delete;
  PtyModule& operator=(const PtyModule&) = delete;

  // The device folder to give the port, ending with '/'.
  const std::string& Folder() const { return folder_; }
  // The slave device itself (/dev/pts/N).
  const std::string& SlavePath() const { return pty_.SlavePath(); }
  // The master; terminal attribute calls on it act on the slave side.
  int Master() const { return pty_.Master(); }

  // The module sends: every byte is written to the master.
  void Send(std::string_view bytes);
  // What the module received: reads until `count` bytes are in or `timeout` passes.
  std::string Receive(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads whatever arrives until `quiet` passes without a further byte.
  std::string Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

  // Starts the recording thread. `answer`, when given, is called there for every line, and
  // what it returns is sent back.
  void RecordLines(std::function<std::string(const std::string& line)> answer = {});
  std::vector<Line> Lines();
  // Waits until `count` lines have arrived or 10 s pass, calling `pump` (a window's event
  // dispatch, say) every few milliseconds meanwhile; returns the lines.
  std::vector<Line> WaitForLines(std::size_t count, const std::function<void()>& pump = {});

  // Stops the recording and closes both ends of the pseudo terminal.
  void Unplug();

 private:
  void LinkSlave(const std::string& deviceFolder, const std::string& portName);
  void Record();
  void StopRecording();

  std::optional<TempFolder> ownFolder_;  // the default constructor's device folder
  PtyPair pty_;
  std::string folder_;
  std::string link_;

  int stopPipe_[2] = {-1, -1};
  std::thread recorder_;
  std::mutex mutex_;
  std::vector<Line> lines_;
  LineAssembler assembler_;  // the bytes of the line still arriving
  std::function<std::string(const std::string&)> answer_;
};
