/*
 * Starts a child program with posix_spawn, connects its three standard streams and reaps it with
 * wait4, which gives the resource usage along with the status. The constructor turns each stream's
 * kind into a file action; of the pipes, the parent keeps only its own ends, in input_ and
 * output_. Wait and WaitFor fill exit_ once, and later calls answer from it. Signal and the
 * destructor look at it too, so a reaped pid, which the system may give to another process, is
 * never signalled.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/posix/fd_wait.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// posix_spawn's file actions, destroyed with the object.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Resets the descriptor to -1, so closing it again does nothing; otherwise a second close could
// hit a file that has since got the same number.
void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ChildExit ExitFrom(int status, const rusage& usage) {
  ChildExit exit;
  exit.usage = usage;
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments, Streams streams) {
  if (arguments.empty()) throw std::runtime_error("no program to start");
  FileActions actions;
  // The child's ends of the pipes, closed here once the child has them.
  int childEnds[2] = {-1, -1};
  // The destructor does not run for a constructor that throws, so each failure path closes input_
  // and output_ through this.
  const auto cleanUp = [&] {
    CloseIfOpen(childEnds[0]);
    CloseIfOpen(childEnds[1]);
    CloseIfOpen(input_);
    CloseIfOpen(output_);
  };
  const struct {
    const ChildStream& stream;
    int target;
  } plan[] = {
      {streams.in, STDIN_FILENO}, {streams.out, STDOUT_FILENO}, {streams.err, STDERR_FILENO}};
  for (const auto& [stream, target] : plan) {
    const int writeFlags = O_WRONLY | O_CREAT | O_TRUNC;
    int error = 0;
    switch (stream.kind) {
      case ChildStream::Kind::kInherit:
        break;
      case ChildStream::Kind::kNull:
        error = posix_spawn_file_actions_addopen(actions.Get(), target, "/dev/null",
                                                 target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        break;
      case ChildStream::Kind::kFile:
        error =
            posix_spawn_file_actions_addopen(actions.Get(), target, stream.path.c_str(),
                                             target == STDIN_FILENO ? O_RDONLY : writeFlags, 0600);
        break;
      case ChildStream::Kind::kPipe: {
        if (target == STDERR_FILENO) {
          cleanUp();
          throw std::runtime_error("no pipe from standard error");
        }
        int ends[2];
        // Close-on-exec keeps the original ends out of the child, while the copy that dup2 puts on
        // the target stays open there. A child that kept the write end of its own input would
        // never see it end.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
          // Saved first, because the closes in cleanUp may change errno.
          const int cause = errno;
          cleanUp();
          Fail("cannot make a pipe", cause);
        }
        // Standard input reads the pipe (ends[0]); standard output writes it (ends[1]).
        const bool in = target == STDIN_FILENO;
        (in ? input_ : output_) = in ? ends[1] : ends[0];
        childEnds[in ? 0 : 1] = in ? ends[0] : ends[1];
        error = posix_spawn_file_actions_adddup2(actions.Get(), childEnds[in ? 0 : 1], target);
        break;
      }
    }
    if (error != 0) {
      cleanUp();
      Fail("cannot set up the streams of " + arguments[0], error);
    }
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, argv[0], actions.Get(), nullptr, argv.data(), environ);
  // Needed after a successful start too: while the parent holds the write end of the output pipe,
  // reading output_ never reaches the end.
  CloseIfOpen(childEnds[0]);
  CloseIfOpen(childEnds[1]);
  if (error != 0) {
    pid_ = -1;
    cleanUp();
    Fail("cannot start " + arguments[0], error);
  }
}

ChildProcess::~ChildProcess() {
  CloseInput();
  CloseIfOpen(output_);
  // Also true for a child that has ended but was not reaped; Kill then just collects it.
  if (Running()) Kill();
}

void ChildProcess::CloseInput() {
  CloseIfOpen(input_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds patience) {
  std::string line;
  char c = 0;
  while (output_ >= 0) {
    // The deadline starts anew for each byte: with a patience of 100 ms and a byte every 60 ms, a
    // line of ten bytes still arrives whole.
    if (WaitForFd(output_, POLLIN, -1, Clock::now() + patience) != FdWake::kReady) {
      return std::nullopt;
    }
    // Reading single bytes leaves whatever follows the line feed in the pipe for the next call.
    const ssize_t n = ::read(output_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

void ChildProcess::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

ChildExit ChildProcess::Wait() {
  if (exit_) return *exit_;
  int status = 0;
  rusage usage{};
  pid_t ended;
  do {
    ended = ::wait4(pid_, &status, 0, &usage);
  } while (ended < 0 && errno == EINTR);
  // When wait4 fails, the default ChildExit (code -1, signal 0) is stored, so Running turns false.
  exit_ = ended == pid_ ? ExitFrom(status, usage) : ChildExit{};
  return *exit_;
}

std::optional<ChildExit> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!exit_) {
    int status = 0;
    rusage usage{};
    // WNOHANG gives 0 while the child runs. The clock is checked only afterwards, so a limit of
    // zero still looks once.
    const pid_t ended = ::wait4(pid_, &status, WNOHANG, &usage);
    if (ended == pid_) {
      exit_ = ExitFrom(status, usage);
    } else if (ended < 0 && errno != EINTR) {
      exit_ = ChildExit{};  // not a child of ours any more: nothing to wait for
    } else if (Clock::now() >= end) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return exit_;
}

ChildExit ChildProcess::Kill() {
  Signal(SIGKILL);
  return Wait();
}
