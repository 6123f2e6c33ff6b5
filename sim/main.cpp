// bleconf-sim: a Bluetooth LE serial module on a pseudo terminal, for trying and testing the
// tool without hardware. See UsageText() for what it does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/control.h"
#include "sim/options.h"
#include "sim/pty_pair.h"
#include "sim/record.h"
#include "sim/session.h"

namespace {

// The write end of the stop pipe, global because a signal handler is given no context; it is set
// before the handlers are installed.
int gStopWrite = -1;

// Calls only write, which is allowed in a signal handler, and restores errno because the
// interrupted code may be about to read its own. The pipe does not block: when it is full the
// write fails, but the bytes already there keep it readable.
void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gStopWrite, &byte, 1);
  errno = saved;
}

// A pipe that becomes readable on SIGTERM or SIGINT; -1 on failure.
int StopSignalFd() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  gStopWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
    return -1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  return fds[0];
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "bleconf-sim: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

// Removes the link only while it still points at our slave: never someone else's file.
void RemoveLink(const std::string& linkPath, const std::string& slavePath) {
  // readlink cuts a long target without notice, so the buffer is larger than the expected path.
  // For "/dev/pts/3" it has 12 bytes; a link to "/dev/pts/31" reads back as 11 and compares as
  // different.
  std::vector<char> target(slavePath.size() + 2);
  const ssize_t n = ::readlink(linkPath.c_str(), target.data(), target.size());
  if (n >= 0 && std::string(target.data(), static_cast<size_t>(n)) == slavePath) {
    ::unlink(linkPath.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Answered only as the sole argument; ParseOptions does not know this name.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("bleconf-sim %s\n", BLECONF_VERSION);
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "bleconf-sim: %s\n%s", parsed.error.c_str(), UsageText());
    return 2;
  }
  const SimOptions& options = *parsed.options;

  // The handlers go in before the FIFO and the link are made. A SIGTERM during the setup then
  // becomes a byte in the pipe instead of ending the process with those files left behind.
  const int stopFd = StopSignalFd();
  if (stopFd < 0) return Fail("cannot watch for SIGTERM/SIGINT");
  RecordFile record;
  if (!options.recordPath.empty() && !record.Open(options.recordPath)) {
    return Fail("cannot write the record " + options.recordPath);
  }
  PtyPair pty;
  const bool opened = options.masterFd ? pty.Adopt(*options.masterFd) : pty.OpenNew();
  if (!opened) return Fail("cannot set up the pseudo terminal");
  ControlFifo control;  // removed again when main returns
  if (!options.controlPath.empty() && !control.Make(options.controlPath)) {
    return Fail("cannot make the control FIFO " + options.controlPath);
  }
  // symlink fails when the path already exists, so nothing there is replaced.
  if (!options.linkPath.empty() && ::symlink(pty.SlavePath().c_str(), options.linkPath.c_str())) {
    return Fail("cannot make the link " + options.linkPath);
  }
  // Printed once the FIFO and the link exist, so whoever waits for this line can use both. The
  // flush is needed because output to a pipe or file is buffered, and the reader would otherwise
  // wait for it throughout the session.
  std::printf("%s\n", pty.SlavePath().c_str());
  std::fflush(stdout);

  const SessionEnd end = RunSession(
      options, pty, record, options.controlPath.empty() ? nullptr : &control, stopFd, start);
  if (!options.linkPath.empty()) RemoveLink(options.linkPath, pty.SlavePath());
  if (end == SessionEnd::kFailed) return Fail("the session ended on an error");
  return 0;
}
