#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// The simulator's control FIFO (--control PATH): a test writes lines to it ("remove",
// "seat") to take the module out of its adapter and put one back while the simulator runs.
// The simulator keeps a write end open itself, so writers may come and go without the FIFO
// ever reading as closed.
class ControlFifo {
 public:
  ControlFifo() = default;
  ~ControlFifo();
  ControlFifo(const ControlFifo&) = delete;
  ControlFifo& operator=(const ControlFifo&) = delete;

  // Makes the FIFO at `path` (never over an existing file) and opens it. False with errno set
  // on failure; nothing is left behind then.
  bool Make(const std::string& path);

  // The descriptor to poll for input; -1 when there is no FIFO.
  int Fd() const { return read_; }

  // Reads what has arrived, without waiting, and returns the complete lines, each without
  // its line end and surrounding blanks (empty lines dropped). A line longer than 256 bytes
  // is dropped whole and returned as "?" so that the caller reports it as unknown.
  std::vector<std::string> TakeLines();

  // Closes the FIFO and removes it, only while the path is still the FIFO made here.
  void Remove();

 private:
  std::string path_;
  int read_ = -1;
  int write_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string pending_;
  bool overlong_ = false;
};

// What a control line asks for.
enum class ControlCommand { kRemove, kSeat, kUnknown };
ControlCommand ParseControlLine(const std::string& line);
