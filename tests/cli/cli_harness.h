#pragma once
// What the end-to-end tests of bleconf-cli share: a scratch folder, a simulated module whose
// record shows what reached it, and a run of the program to its end. Needs BLECONF_CLI_PATH
// and BLECONF_SIM_PATH from the test's build.
//
// Nothing here waits a fixed time for something to have happened: a test waits for what it
// can see (a line in a record, a port held open, a message) with a deadline far beyond what a
// sanitizer build on a loaded machine takes, and the module can be stopped and let go again
// to hold a unit on the wire for as long as a test needs it there.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_folder.h"

using Json = nlohmann::json;

// How long a test waits for something it expects to happen before it gives up: far longer than
// anything takes even in a sanitizer build on a loaded two-core machine.
inline constexpr std::chrono::seconds kPatience{30};

// Polls `ready` until it holds or `limit` passes; gives its last answer.
template <typename Ready>
bool Eventually(Ready ready, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready();
}

// The file's bytes; empty when it is not there (yet).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The JSON objects of a JSONL text, one a line; other lines are passed over, and so is a last
// line still being written (no line end yet).
inline std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (in.eof()) break;  // no line end: its writer is not through with it
    if (!line.empty() && line[0] == '{') lines.push_back(Json::parse(line));
  }
  return lines;
}

inline std::vector<std::string> Concat(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether the process holds `path` open (Linux: its descriptors in /proc).
inline bool HoldsOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && fd != end; fd.increment(error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd->path(), unreadable) == path) return true;
  }
  return false;
}

// A scratch folder for one test.
class Scratch {
 public:
  std::string operator/(const std::string& name) const { return folder_.File(name); }

 private:
  TempFolder folder_;
};

// One simulated module; its record shows every line that reached it.
class Sim {
 public:
  Sim(const Scratch& scratch, const std::string& name, const std::vector<std::string>& options)
      : record_(scratch / (name + ".jsonl")),
        process_(BLECONF_SIM_PATH, Concat({"--record", record_}, options)) {}
  ~Sim() {
    if (paused_) Resume();  // so that it can stop
  }
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  const std::string& Slave() const { return process_.SlavePath(); }
  // The lines the module received, without their line ends (the test's own from Settled left
  // out).
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : RecordedLines()) {
      if (line.rfind(kSettledLine, 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  // The lines the module received, once all that was written to its port before this call
  // has reached it: a line of the test's own follows them through the port, the module takes
  // its lines in order, and the record is read once that line is in it. For what a finished
  // program sent, however slow the machine. The module answers that line as it answers any:
  // the reply waits at the port, where the next program to open it discards it or records it
  // as unexpected.
  std::vector<std::string> Settled() {
    const std::string marker = kSettledLine + std::to_string(++settled_);
    const int fd = ::open(Slave().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + Slave());
    const std::string line = marker + "\r\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write to " + Slave());
    const bool arrived = Eventually([&] {
      const std::vector<std::string> lines = RecordedLines();
      return std::find(lines.begin(), lines.end(), marker) != lines.end();
    });
    if (!arrived) throw std::runtime_error(marker + " never reached the module");
    return Lines();
  }
  // When each of Lines came, in ms since the module started.
  std::vector<double> Times() const {
    std::vector<double> times;
    for (const Json& entry : JsonLines(ReadFile(record_))) {
      if (entry["line"].get<std::string>().rfind(kSettledLine, 0) != 0) {
        times.push_back(entry["t_ms"]);
      }
    }
    return times;
  }
  // The names the module was given, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const std::string& line : Lines()) {
      if (line.rfind("AT+NAME", 0) == 0) names.push_back(line.substr(7));
    }
    return names;
  }
  // The exit status once it ends on its own (a hang-up).
  int Wait() { return process_.Wait(); }

  // Stops the module (SIGSTOP) and waits until it has stopped: it reads, records and answers
  // nothing until Resume; what reaches its port meanwhile waits there.
  void Pause() {
    ::kill(process_.Pid(), SIGSTOP);
    paused_ = true;
    if (!Eventually([&] { return State() == 'T'; })) {
      throw std::runtime_error("the module did not stop");
    }
  }
  void Resume() {
    ::kill(process_.Pid(), SIGCONT);
    paused_ = false;
  }
  // Pauses the module at a moment its record ends inside a unit of `unitLines` lines, with at
  // least `atLeast` lines in: the unit that sent the last of them cannot end before Resume
  // (the reply to its last line is still to come), unless its reply timeout passes first.
  // Gives the number of lines then; 0 when no such moment came within kPatience (the module
  // then runs on).
  std::size_t PauseMidUnit(std::size_t unitLines, std::size_t atLeast) {
    const auto inside = [&](std::size_t lines) {
      return lines >= atLeast && lines % unitLines != 0;
    };
    std::size_t held = 0;
    Eventually([&] {
      if (!inside(Lines().size())) return false;
      Pause();
      held = Lines().size();  // final now: it records nothing while stopped
      if (inside(held)) return true;
      Resume();
      held = 0;
      return false;
    });
    return held;
  }

  // How the lines Settled sends begin.
  static constexpr const char* kSettledLine = "AT+SETTLED";

 private:
  std::vector<std::string> RecordedLines() const {
    std::vector<std::string> lines;
    for (const Json& entry : JsonLines(ReadFile(record_))) lines.push_back(entry["line"]);
    return lines;
  }
  // The process's state as /proc shows it: 'T' once stopped.
  char State() const {
    const std::string stat = ReadFile("/proc/" + std::to_string(process_.Pid()) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
  }

  std::string record_;
  SimulatorProcess process_;
  int settled_ = 0;
  bool paused_ = false;
};

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs bleconf-cli to its end with `input` on its standard input.
inline CliRun Cli(const Scratch& scratch, std::vector<std::string> arguments,
                  const std::string& input = "") {
  const std::string inPath = scratch / "stdin", outPath = scratch / "stdout",
                    errPath = scratch / "stderr";
  std::ofstream(inPath) << input;
  arguments.insert(arguments.begin(), BLECONF_CLI_PATH);
  ChildProcess cli(arguments, {ChildStream::File(inPath), ChildStream::File(outPath),
                               ChildStream::File(errPath)});
  CliRun run;
  run.code = cli.Wait().code;
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}
