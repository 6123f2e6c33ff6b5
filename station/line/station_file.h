#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "station/plan/csv_plan.h"
#include "station/wire/pacing_rules.h"

// The station file: how one station of a line runs, set up once by an engineer (bleconf-cli
// station init) and only read by the operator's station window. A UTF-8 JSON object:
//   {"bleconf_station": 1,
//    "source": {"pool": "line7.db", "station": "st-03", "report": "st-03.jsonl"},
//    "reset": false,
//    "slots": [{"slot": 1, "port": "usb:1-1.2:1.0"}, {"slot": 2, "port": "ttyUSB1"}],
//    "pace": "reply", "reply_timeout_ms": 1000, "expect": "OK",
//    "probe": {"line": "AT", "expect": "OK"},
//    "sounds": true,
//    "log": "logs/st-03.log"}
// The source is a pool ("pool", "station") or a plan ("plan", "plan_encoding"), and always a
// report. The station's log (see LogFile) is the report's path with ".log" after it
// ("st-03.jsonl.log") unless "log" names another file. Texts are UTF-8; paths are kept as written,
// and a relative one is taken from the station file's folder (see StationPaths), so that a
// station's folder can be moved whole.

// The version of the file this program writes, and the newest it reads.
inline constexpr int kStationFileVersion = 1;
// The largest station file read: far beyond any real one.
inline constexpr std::size_t kMostStationFileBytes = 1024 * 1024;
// The highest slot number.
inline constexpr int kMostSlotNumber = 999;
// The most tiles a row of the station window holds.
inline constexpr int kMostColumns = 64;
// The longest presence probe line (without its line end).
inline constexpr std::size_t kMostProbeBytes = 64;

// Identities from a pool: a SQLite file's path, or a postgresql:// URI without a password.
struct StationPool {
  std::string pool;
  std::string station;  // who claims them

  bool operator==(const StationPool&) const = default;
};

// Units from a plan file's rows.
struct StationPlan {
  std::string plan;
  PlanEncoding encoding = PlanEncoding::kUtf8;

  bool operator==(const StationPlan&) const = default;
};

struct StationSource {
  std::variant<StationPool, StationPlan> units;
  std::string report;  // the JSONL report, from which a killed station settles its units

  bool operator==(const StationSource&) const = default;
};

// One place on the station for a module: its number and the adapter's port there, a port name
// (ttyUSB0, /dev/ttyUSB0, COM5, \\.\COM12) or a USB location ("usb:" and the location).
struct StationSlot {
  int slot = 0;
  std::string port;

  bool operator==(const StationSlot&) const = default;
};

// The presence probe: the line sent to an idle slot about once a second, and the regular
// expression (ECMAScript) its answer must match for a module to count as present.
struct StationProbe {
  std::string line = "AT";
  std::string expect = "OK";

  bool operator==(const StationProbe&) const = default;
};

struct StationFile {
  StationSource source;
  bool reset = false;  // every module is restarted after it is configured
  std::vector<StationSlot> slots;
  PacingSettings pacing;
  // Nothing: the modules answer nothing before they are configured; the operator starts each
  // slot by hand.
  std::optional<StationProbe> probe = StationProbe{};
  bool sounds = true;
  // Tiles a row in the station window, as the slots sit on the fixture (slots in the file's
  // order, row by row); 0: as square a grid as the slots allow.
  int columns = 0;
  // The station's log; empty: beside the report (see StationPaths).
  std::string log;

  bool operator==(const StationFile&) const = default;
};

// Something wrong with a station file: the field it concerns, as the file names it
// ("slots[1].port", "source.pool"; empty for the file as a whole), and what is wrong.
struct StationProblem {
  std::string field;
  std::string message;  // UTF-8, one line

  bool operator==(const StationProblem&) const = default;
};
// "field: message", or the message alone.
std::string TextOf(const StationProblem& problem);

// Every rule the station's values break, field by field in the file's order (the rules of the
// values alone: nothing is read from the disk). None when the station may run as it says.
std::vector<StationProblem> StationFileProblems(const StationFile& file);

// The file's text: one field a line, slots one a line, ending in a line end. What is not UTF-8
// is written as replacement characters: see StationFileProblems.
std::string StationFileJson(const StationFile& file);

// What a station file's text says.
struct ParsedStation {
  // The station as far as the text could be read (a stand-in value where a field is missing
  // or of a wrong type); nothing when the text is no station file at all: no JSON object, no
  // "bleconf_station", a newer version.
  std::optional<StationFile> file;
  // None: the station may run as the file says. Otherwise every problem found: not JSON, a
  // newer version (then nothing else is judged), unknown fields, fields given twice, wrong
  // types, missing fields, and the rules of StationFileProblems.
  std::vector<StationProblem> problems;
};
ParsedStation ParseStationFile(const std::string& bytes);

// Where a read station's files are: relative paths taken from the station file's folder.
struct StationPaths {
  std::string pool;    // a SQLite file's path; a PostgreSQL URI as written; empty for a plan
  std::string plan;    // empty for a pool
  std::string report;  //
  std::string log;     // the file's log, or the report's path with ".log" after it
};
// The paths of the file's source, for a station file at `stationFilePath` (UTF-8).
StationPaths PathsOf(const StationFile& file, const std::string& stationFilePath);

// What a station file says, as ParsedStation, and where its files are.
struct ReadStation {
  std::optional<StationFile> file;  // as written
  StationPaths paths;
  std::vector<StationProblem> problems;

  // Whether the station may run as the file says.
  bool Good() const { return file && problems.empty(); }
};
// The station file at the UTF-8 path. A file that cannot be read, is larger than
// kMostStationFileBytes or is no UTF-8 JSON is one problem saying so.
ReadStation ReadStationFile(const std::string& path);

// What can be found wrong with a station's files without touching a module, a port or a
// database server: the plan file reads and parses, a SQLite pool's file exists, the report's
// folder (and a log's of its own) exists and no folder or device stands at the report's or the
// log's path. A station runs without its log, yet an engineer wants it.
std::vector<StationProblem> StationFilesProblems(const StationFile& file,
                                                 const StationPaths& paths);

// Writes the station file at the UTF-8 path in one replacement (never half written), when the
// station breaks no rule of StationFileProblems. Nothing when written, else why not (UTF-8: the
// first rule broken, or the system's reason).
std::optional<std::string> WriteStationFile(const std::string& path, const StationFile& file);
