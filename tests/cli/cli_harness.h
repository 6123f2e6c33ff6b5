#pragma once
// What the end-to-end tests of bleconf-cli share: a scratch folder, a simulated module whose
// record shows what reached it, and a run of the program to its end. Needs BLECONF_CLI_PATH
// and BLECONF_SIM_PATH from the test's build.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_folder.h"

using Json = nlohmann::json;

// The file's bytes; empty when it is not there (yet).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The JSON objects of a JSONL text, one a line; other lines are passed over.
inline std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '{') lines.push_back(Json::parse(line));
  }
  return lines;
}

inline std::vector<std::string> Concat(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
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

  const std::string& Slave() const { return process_.SlavePath(); }
  // The lines the module received, without their line ends.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Json& entry : JsonLines(ReadFile(record_))) lines.push_back(entry["line"]);
    return lines;
  }
  // When each line came, in ms since the module started.
  std::vector<double> Times() const {
    std::vector<double> times;
    for (const Json& entry : JsonLines(ReadFile(record_))) times.push_back(entry["t_ms"]);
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

 private:
  std::string record_;
  SimulatorProcess process_;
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
