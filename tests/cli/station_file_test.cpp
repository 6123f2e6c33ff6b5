#include "station/line/station_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/pacing_arguments.h"
#include "cli/station_commands.h"
#include "station/pool/postgres_uri.h"
#include "station/wire/port_catalog.h"
#include "tests/support/temp_folder.h"

namespace {

using Json = nlohmann::json;

// The station a line engineer writes most: a pool, two slots, reply pacing.
Json PoolStation() {
  return Json::parse(R"({
    "bleconf_station": 1,
    "source": {"pool": "line7.db", "station": "st-03", "report": "st-03.jsonl"},
    "reset": false,
    "slots": [{"slot": 1, "port": "usb:1-1.2:1.0"}, {"slot": 2, "port": "ttyUSB1"}],
    "pace": "reply", "reply_timeout_ms": 1000, "expect": "OK",
    "probe": {"line": "AT", "expect": "OK"},
    "sounds": true
  })");
}

StationFile ExpectedPoolStation() {
  StationFile file;
  file.source.units = StationPool{"line7.db", "st-03"};
  file.source.report = "st-03.jsonl";
  file.slots = {{1, "usb:1-1.2:1.0"}, {2, "ttyUSB1"}};
  file.pacing = {"reply", 1000, "OK"};
  return file;
}

std::string Describe(const std::vector<StationProblem>& problems) {
  std::string text;
  for (const StationProblem& problem : problems) text += "\n  " + TextOf(problem);
  return text;
}

TEST(StationFileReading, GoodFilesGiveTheStationTheySay) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(StationFile&)> expected;  // changes to ExpectedPoolStation
  };
  const auto with = [](const std::function<void(Json&)>& change) {
    Json station = PoolStation();
    change(station);
    return station.dump();
  };
  const std::vector<Case> cases = {
      {"the example", PoolStation().dump(), [](StationFile&) {}},
      {"a byte-order mark before it", "\xEF\xBB\xBF" + PoolStation().dump(), [](StationFile&) {}},
      {"defaults for what is left out",
       R"({"bleconf_station": 1, "source": {"plan": "p.csv", "report": "r.jsonl"},
           "slots": [{"slot": 7, "port": "COM5"}]})",
       [](StationFile& file) {
         file.source.units = StationPlan{"p.csv", PlanEncoding::kUtf8};
         file.source.report = "r.jsonl";
         file.slots = {{7, "COM5"}};
         file.pacing = {};
         file.probe = StationProbe{"AT", "OK"};
         file.sounds = true;
         file.reset = false;
       }},
      {"a cp936 plan, named in capitals", with([](Json& s) {
         s["source"] = {{"plan", "表.csv"}, {"plan_encoding", "CP936"}, {"report", "r.jsonl"}};
       }),
       [](StationFile& file) {
         file.source.units = StationPlan{"表.csv", PlanEncoding::kCp936};
         file.source.report = "r.jsonl";
       }},
      {"no probe, a restart, no sounds", with([](Json& s) {
         s["probe"] = nullptr;
         s["reset"] = true;
         s["sounds"] = false;
       }),
       [](StationFile& file) {
         file.probe.reset();
         file.reset = true;
         file.sounds = false;
       }},
      {"tiles in rows as on the fixture", with([](Json& s) { s["columns"] = 4; }),
       [](StationFile& file) { file.columns = 4; }},
      {"a probe of its own", with([](Json& s) {
         s["probe"] = {{"line", "AT+VERSION?"}};
       }),
       [](StationFile& file) {
         file.probe = StationProbe{"AT+VERSION?", "OK"};
       }},
      {"a PostgreSQL URI without a password", with([](Json& s) {
         s["source"]["pool"] = "postgresql://prov@db.line:5432/ids?sslmode=require";
       }),
       [](StationFile& file) {
         file.source.units =
             StationPool{"postgresql://prov@db.line:5432/ids?sslmode=require", "st-03"};
       }},
      {"Windows ports", with([](Json& s) {
         s["slots"] = Json::array({{{"slot", 1}, {"port", "COM5"}},
                                   {{"slot", 2}, {"port", "\\\\.\\COM12"}},
                                   {{"slot", 10}, {"port", "COM1"}}});
       }),
       [](StationFile& file) {
         file.slots = {{1, "COM5"}, {2, "\\\\.\\COM12"}, {10, "COM1"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedStation parsed = ParseStationFile(c.text);
    EXPECT_TRUE(parsed.problems.empty()) << Describe(parsed.problems);
    ASSERT_TRUE(parsed.file);
    StationFile expected = ExpectedPoolStation();
    c.expected(expected);
    EXPECT_TRUE(*parsed.file == expected) << StationFileJson(*parsed.file);
  }
}

// One problem the reader must find, by its field and a part of its message.
struct Expected {
  std::string field;
  std::string message;
};

struct BadCase {
  const char* name;
  std::string text;
  std::vector<Expected> problems;  // all of them, in any order
};

std::string Changed(const std::function<void(Json&)>& change) {
  Json station = PoolStation();
  change(station);
  return station.dump();
}

void ExpectProblems(const BadCase& c, const std::vector<StationProblem>& found) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(found.size(), c.problems.size()) << Describe(found);
  for (const Expected& expected : c.problems) {
    const bool named = std::any_of(found.begin(), found.end(), [&](const StationProblem& p) {
      return p.field == expected.field && p.message.find(expected.message) != std::string::npos;
    });
    EXPECT_TRUE(named) << "no " << expected.field << ": ..." << expected.message << "..."
                       << Describe(found);
  }
}

TEST(StationFileReading, EachKindOfProblemNamesItsField) {
  const std::vector<BadCase> cases = {
      // The file as a whole.
      {"not JSON", "{\"bleconf_station\": 1,", {{"", "not UTF-8 JSON: line 1, column 23"}}},
      {"empty", "", {{"", "not UTF-8 JSON"}}},
      {"a string that is not UTF-8",
       "{\"bleconf_station\": 1, \"source\": {\"pool\": \"\xC3(\"}}",
       {{"", "ill-formed UTF-8"}}},
      {"no object", "[1, 2]", {{"", "a JSON object is expected"}}},
      {"no version", R"({"source": {}})", {{"bleconf_station", "missing: not a station file"}}},
      {"nested deep",
       std::string(100000, '[') + std::string(100000, ']'),
       {{"", "nests deeper than"}}},
      // The version: a newer one is the only problem named, whatever else it holds.
      {"a newer version",
       Changed([](Json& s) {
         s["bleconf_station"] = 2;
         s["camera"] = true;
         s["slots"] = "later";
       }),
       {{"bleconf_station", "version 2 is newer than this program reads (version 1)"}}},
      {"version 0",
       Changed([](Json& s) { s["bleconf_station"] = 0; }),
       {{"bleconf_station", "must be 1"}}},
      {"a version in quotes",
       Changed([](Json& s) { s["bleconf_station"] = "1"; }),
       {{"bleconf_station", "must be a whole number"}}},
      // Fields that are not there, given twice, or unknown.
      {"unknown fields at every level",
       Changed([](Json& s) {
         s["colour"] = "red";
         s["source"]["host"] = "x";
         s["slots"][1]["baud"] = 9600;
         s["probe"]["every_ms"] = 500;
       }),
       {{"", "unknown field \"colour\""},
        {"source", "unknown field \"host\""},
        {"slots[1]", "unknown field \"baud\""},
        {"probe", "unknown field \"every_ms\""}}},
      {"fields given twice",
       R"({"bleconf_station": 1, "source": {"plan": "p.csv", "report": "r", "report": "s"},
           "reset": true, "slots": [{"slot": 1, "port": "a"}, {"slot": 2, "port": "b", "port": "c"}],
           "reset": false})",
       {{"source.report", "given twice"},
        {"slots[1].port", "given twice"},
        {"reset", "given twice"}}},
      {"required fields missing",
       R"({"bleconf_station": 1, "source": {"pool": "p.db"}})",
       {{"source.station", "missing"}, {"source.report", "missing"}, {"slots", "missing"}}},
      {"no source", Changed([](Json& s) { s.erase("source"); }), {{"source", "missing"}}},
      {"a source of neither kind",
       Changed([](Json& s) {
         s["source"] = {{"report", "r"}};
       }),
       {{"source", "missing: pool (with station) or plan"}}},
      {"a source of both kinds",
       Changed([](Json& s) { s["source"]["plan"] = "p.csv"; }),
       {{"source", "either pool or plan, not both"}}},
      {"a station for a plan, an encoding for a pool",
       R"({"bleconf_station": 1, "source": {"plan": "p.csv", "station": "s", "report": "r"},
           "slots": [{"slot": 1, "port": "a"}]})",
       {{"source.station", "only with a pool"}}},
      {"an encoding for a pool",
       Changed([](Json& s) { s["source"]["plan_encoding"] = "utf-8"; }),
       {{"source.plan_encoding", "only with a plan"}}},
      {"an unknown encoding",
       Changed([](Json& s) {
         s["source"] = {{"plan", "p"}, {"plan_encoding", "latin1"}, {"report", "r"}};
       }),
       {{"source.plan_encoding", "\"latin1\" is neither utf-8 nor cp936"}}},
      // Wrong types: each named once, without a second problem about its stand-in value.
      {"wrong types",
       Changed([](Json& s) {
         s["reset"] = "no";
         s["sounds"] = 1;
         s["reply_timeout_ms"] = 1.5;
         s["pace"] = 2;
         s["expect"] = Json::array();
         s["source"]["report"] = 5;
         s["slots"][0]["slot"] = "1";
         s["slots"][1]["port"] = nullptr;
         s["probe"]["line"] = true;
         s["columns"] = "4";
       }),
       {{"reset", "must be true or false"},
        {"sounds", "must be true or false"},
        {"reply_timeout_ms", "must be a whole number"},
        {"pace", "must be a string"},
        {"expect", "must be a string"},
        {"source.report", "must be a string"},
        {"slots[0].slot", "must be a whole number"},
        {"slots[1].port", "must be a string"},
        {"probe.line", "must be a string"},
        {"columns", "must be a whole number"}}},
      {"containers of the wrong kind",
       Changed([](Json& s) {
         s["source"] = "line7.db";
         s["slots"] = {{"slot", 1}};
         s["probe"] = "AT";
       }),
       {{"source", "must be an object"},
        {"slots", "must be an array"},
        {"probe", "must be an object, or null"}}},
      {"a slot that is no object",
       Changed([](Json& s) { s["slots"][1] = 2; }),
       {{"slots[1]", "must be an object with slot and port"}}},
      // The values' rules.
      {"no slot",
       Changed([](Json& s) { s["slots"] = Json::array(); }),
       {{"slots", "at least one slot"}}},
      {"slot numbers out of range or twice",
       Changed([](Json& s) {
         s["slots"] = Json::array({{{"slot", 0}, {"port", "a"}},
                                   {{"slot", 1000}, {"port", "b"}},
                                   {{"slot", 4}, {"port", "c"}},
                                   {{"slot", 4}, {"port", "d"}},
                                   {{"slot", 99999999999LL}, {"port", "e"}}});
       }),
       {{"slots[0].slot", "0 is not from 1 to 999"},
        {"slots[1].slot", "1000 is not from 1 to 999"},
        {"slots[3].slot", "slot 4 is given twice (also slots[2])"},
        {"slots[4].slot", "is not from 1 to 999"}}},
      {"one port for two slots, however it is spelled",
       Changed([](Json& s) {
         s["slots"] = Json::array({{{"slot", 1}, {"port", "ttyUSB0"}},
                                   {{"slot", 2}, {"port", "/dev/ttyUSB0"}},
                                   {{"slot", 3}, {"port", "COM5"}},
                                   {{"slot", 4}, {"port", "\\\\.\\com5"}},
                                   {{"slot", 5}, {"port", "usb:1-1.2"}},
                                   {{"slot", 6}, {"port", "usb:1-1.2"}},
                                   {{"slot", 7}, {"port", "usb:1-1.3"}}});
       }),
       {{"slots[1].port", "is the port of slot 1 too"},
        {"slots[3].port", "is the port of slot 3 too"},
        {"slots[5].port", "is the port of slot 5 too"}}},
      {"ports that are no ports",
       Changed([](Json& s) {
         s["slots"] = Json::array({{{"slot", 1}, {"port", ""}},
                                   {{"slot", 2}, {"port", "usb:"}},
                                   {{"slot", 3}, {"port", "usb:1-1\t"}},
                                   {{"slot", 4}, {"port", "tty\x1b[31mUSB0"}},
                                   {{"slot", 5}, {"port", "ttyUSB5 "}}});
       }),
       {{"slots[0].port", "must not be empty"},
        {"slots[1].port", "usb: needs the adapter's USB location"},
        {"slots[2].port", "the USB location \"1-1\\t\" holds a control character"},
        {"slots[3].port", "\"tty\\u001b[31mUSB0\" holds a control character"},
        {"slots[4].port", "begins or ends with a space"}}},
      {"texts that are empty or hold control characters",
       Changed([](Json& s) {
         s["source"]["pool"] = "";
         s["source"]["station"] = "st\n03";
         s["source"]["report"] = "";
       }),
       {{"source.pool", "must not be empty"},
        {"source.station", "holds a control character"},
        {"source.report", "must not be empty"}}},
      {"the pacing rules",
       Changed([](Json& s) {
         s["pace"] = "fast";
         s["reply_timeout_ms"] = 600001;
         s["expect"] = "(OK";
       }),
       {{"pace", "'fast' is neither window nor reply"},
        {"reply_timeout_ms", "must be from 1 to 600000 ms"},
        {"expect", "not a valid regular expression"}}},
      {"more tiles a row than a window holds",
       Changed([](Json& s) { s["columns"] = 65; }),
       {{"columns", "65 is not from 0 (as square as the slots allow) to 64"}}},
      {"tiles a row below none",
       Changed([](Json& s) { s["columns"] = -1; }),
       {{"columns", "-1 is not from 0"}}},
      {"a timeout of none and an expression too long to compile safely",
       Changed([](Json& s) {
         s["reply_timeout_ms"] = 0;
         s["expect"] = std::string(20000, '(') + std::string(20000, ')');
       }),
       {{"reply_timeout_ms", "must be from 1 to 600000 ms"}, {"expect", "longer than 256 bytes"}}},
      {"probe lines a module may not receive",
       Changed([](Json& s) {
         s["probe"] = {{"line", "AT\r\nAT+RST"}, {"expect", "[OK"}};
       }),
       {{"probe.line", "other than printable ASCII"},
        {"probe.expect", "not a valid regular expression"}}},
      {"an empty probe line",
       Changed([](Json& s) { s["probe"]["line"] = ""; }),
       {{"probe.line", "must not be empty"}}},
      {"a long probe line",
       Changed([](Json& s) { s["probe"]["line"] = "AT+" + std::string(62, 'X'); }),
       {{"probe.line", "longer than 64 bytes"}}},
      {"a probe line beyond ASCII",
       Changed([](Json& s) { s["probe"]["line"] = "AT+NAME蓝牙"; }),
       {{"probe.line", "other than printable ASCII"}}},
  };
  for (const BadCase& c : cases) {
    const ParsedStation parsed = ParseStationFile(c.text);
    ExpectProblems(c, parsed.problems);
  }
}

TEST(StationFileReading, APasswordInThePoolsUriIsNeverKept) {
  struct Case {
    std::string uri;
    bool password;
  };
  const std::vector<Case> cases = {
      {"postgresql://prov:s3cret@db.line/ids", true},
      {"postgres://prov:@db.line/ids", true},
      {"postgresql://prov:s3cret@db1:5432,db2:5432/ids", true},
      {"postgresql://db.line/ids?sslmode=require&password=s3cret", true},
      {"postgresql://db.line/ids?password=s3cret", true},
      {"postgresql://db.line/ids?PASSWORD=s3cret", true},
      {"postgresql://db.line/ids?pass%77ord=s3cret", true},
      {"postgresql://db.line/ids?%70assword=s3cret", true},
      {"postgresql://db.line/ids?passw%6Frd=s3cret", true},
      {"postgresql://db.line/ids?sslpassword=s3cret", true},
      {"postgresql://prov:s3c%72et@db.line/ids", true},
      {"postgresql://prov:s3?cret@db.line/ids", true},
      {"postgresql://prov@db.line/ids?password=s3c%zzret", true},
      {"postgresql://prov@db.line:5432/ids", false},
      {"postgresql://db1:5432,db2:5433/ids?sslmode=verify-full", false},
      {"postgresql://prov@db.line/ids?passfile=/etc/line/pgpass", false},
      {"postgresql:///ids?host=/run/postgresql&user=prov", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(ReadPostgresText(c.uri).holdsPassword, c.password);
    const ParsedStation parsed =
        ParseStationFile(Changed([&](Json& s) { s["source"]["pool"] = c.uri; }));
    if (!c.password) {
      EXPECT_TRUE(parsed.problems.empty()) << Describe(parsed.problems);
      continue;
    }
    ASSERT_EQ(parsed.problems.size(), 1u) << Describe(parsed.problems);
    EXPECT_EQ(parsed.problems[0].field, "source.pool");
    EXPECT_NE(parsed.problems[0].message.find("would keep the password in the clear"),
              std::string::npos);
    EXPECT_EQ(parsed.problems[0].message.find("s3cret"), std::string::npos);
  }
}

// A URI libpq cannot read cannot be told to keep no password: it is refused with libpq's
// reason, and what the message shows of it is what can never hold one.
TEST(StationFileReading, APoolsUriLibpqCannotReadIsRefused) {
  const ParsedStation parsed = ParseStationFile(
      Changed([](Json& s) { s["source"]["pool"] = "postgresql://prov@db.line/ids?nope=1"; }));
  ASSERT_EQ(parsed.problems.size(), 1u) << Describe(parsed.problems);
  EXPECT_EQ(parsed.problems[0].field, "source.pool");
  EXPECT_EQ(parsed.problems[0].message,
            "libpq cannot read the URI postgresql://prov@db.line/ids: invalid URI query parameter");
}

TEST(StationFileReading, TheRulesAreTheOnesBatchApplies) {
  // The same settings, refused by the same rule on the command line and in the file.
  PacingArguments arguments;
  arguments.expect = std::string(257, 'x');
  const auto parsed = ParsePacing(arguments);
  ASSERT_TRUE(std::holds_alternative<Failure>(parsed));
  EXPECT_EQ(std::get<Failure>(parsed).subject, "--expect");
  EXPECT_EQ(std::get<Failure>(parsed).message, "longer than 256 bytes");
  arguments.expect = std::string(256, 'x');
  EXPECT_TRUE(std::holds_alternative<PacingOptions>(ParsePacing(arguments)));
}

// The problem of slots[1].port that says it shares slots[0]'s adapter, or none.
std::optional<StationProblem> SharedAdapter(const std::string& first, const std::string& second) {
  StationFile file = ExpectedPoolStation();
  file.slots = {{3, first}, {8, second}};
  for (const StationProblem& problem : StationFileProblems(file)) {
    if (problem.field == "slots[1].port" &&
        problem.message.find("one adapter serves one slot") != std::string::npos) {
      return problem;
    }
  }
  return std::nullopt;
}

// Every way of writing a USB location that the station finds one adapter by is one adapter to
// the file's rule too: two slots so written are refused, naming both slots and both spellings,
// and two slots at different adapters are not.
TEST(StationFileReading, TwoSlotsTheStationFindsOnOneAdapterAreRefused) {
  const auto plugged = [](const char* name, const char* device, const char* location) {
    PortDetails port;
    port.name = name;
    port.devicePath = device;
    port.usbLocation = location;
    return port;
  };
  const std::vector<PortDetails> ports = {
      plugged("ttyUSB0", "/dev/ttyUSB0", "1-1.2:1.0-port0"),
      plugged("ttyUSB1", "/dev/ttyUSB1", "1-1.3:1.0-port0"),
      plugged("COM7", "\\\\.\\COM7", "Port_#0002.Hub_#0001"),
  };
  const std::vector<std::string> spellings = {
      "usb:1-1.2:1.0-port0",       "USB:1-1.2:1.0-port0",      "usb:1-1.2:1.0-PORT0",
      "usb: 1-1.2:1.0-port0",      "usb:1-1.2:1.0-port0 ",     " usb:1-1.2:1.0-port0",
      "  Usb:  1-1.2:1.0-Port0  ", "usb:1-1.3:1.0-port0",      "uSB:1-1.3:1.0-port0",
      "usb:Port_#0002.Hub_#0001",  "usb:port_#0002.hub_#0001", "USB: PORT_#0002.HUB_#0001",
  };
  for (const std::string& first : spellings) {
    for (const std::string& second : spellings) {
      if (&first == &second) continue;
      SCOPED_TRACE("'" + first + "' and '" + second + "'");
      const auto a = FindSlotPort(first, ports), b = FindSlotPort(second, ports);
      ASSERT_TRUE(std::holds_alternative<ResolvedPort>(a));
      ASSERT_TRUE(std::holds_alternative<ResolvedPort>(b));
      const bool oneAdapter =
          std::get<ResolvedPort>(a).devicePath == std::get<ResolvedPort>(b).devicePath;
      const std::optional<StationProblem> shared = SharedAdapter(first, second);
      EXPECT_EQ(shared.has_value(), oneAdapter);
      if (!shared) continue;
      EXPECT_NE(shared->message.find(Json(second).dump() + " is the port of slot 3 too"),
                std::string::npos)
          << shared->message;
      EXPECT_NE(shared->message.find("slot 8"), std::string::npos) << shared->message;
      EXPECT_NE(shared->message.find(Json(first).dump()), std::string::npos) << shared->message;
    }
  }
}

// What the station would find no port by is refused, however the file's own rules see it.
TEST(StationFileReading, APortTheStationCannotReadIsRefused) {
  for (const std::string port : {"usb:  ", "USB:", " Usb: \t"}) {
    SCOPED_TRACE("'" + port + "'");
    StationFile file = ExpectedPoolStation();
    file.slots = {{1, port}};
    const std::vector<StationProblem> problems = StationFileProblems(file);
    EXPECT_EQ(problems.empty() ? "none" : problems.front().field, "slots[0].port");
  }
}

// A scratch folder with a station folder in it.
class StationFolder : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(FsPath(Path(name)).parent_path());
    WriteBytes(Path(name), bytes);
  }

  TempFolder folder_;
};

TEST_F(StationFolder, RelativePathsAreTakenFromTheFilesFolderAndKeptAsWritten) {
  Json station = PoolStation();
  station["source"]["pool"] = "../pools/line7.db";
  station["source"]["report"] = "reports/st-03.jsonl";
  Write("站/st-03.json", station.dump());
  ReadStation read = ReadStationFile(Path("站/st-03.json"));
  ASSERT_TRUE(read.Good()) << Describe(read.problems);
  EXPECT_EQ(std::get<StationPool>(read.file->source.units).pool, "../pools/line7.db");
  EXPECT_EQ(read.file->source.report, "reports/st-03.jsonl");
  EXPECT_EQ(read.paths.pool, Path("站/../pools/line7.db"));
  EXPECT_EQ(read.paths.report, Path("站/reports/st-03.jsonl"));
  EXPECT_EQ(read.paths.plan, "");

  // The folder moved whole: its paths move with it.
  std::filesystem::rename(FsPath(Path("站")), FsPath(Path("moved")));
  read = ReadStationFile(Path("moved/st-03.json"));
  ASSERT_TRUE(read.Good()) << Describe(read.problems);
  EXPECT_EQ(read.paths.report, Path("moved/reports/st-03.jsonl"));

  // An absolute path and a URI stand as written; a file in the working folder has none.
  station["source"]["report"] = "/var/lib/line/st-03.jsonl";
  station["source"]["pool"] = "postgresql://prov@db.line/ids";
  Write("abs.json", station.dump());
  read = ReadStationFile(Path("abs.json"));
  ASSERT_TRUE(read.Good()) << Describe(read.problems);
  EXPECT_EQ(read.paths.report, "/var/lib/line/st-03.jsonl");
  EXPECT_EQ(read.paths.pool, "postgresql://prov@db.line/ids");
  StationFile plan = ExpectedPoolStation();
  plan.source.units = StationPlan{"p.csv"};
  EXPECT_EQ(PathsOf(plan, "st.json").plan, "p.csv");
}

TEST_F(StationFolder, AFileThatCannotBeAStationFileIsOneProblem) {
  // Larger than 1 MiB: refused before it is parsed, even as valid JSON.
  std::string big = PoolStation().dump();
  big.insert(1, std::string(kMostStationFileBytes, ' '));
  Write("big.json", big);
  std::filesystem::create_directories(FsPath(Path("folder.json")));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"big.json", "larger than 1 MiB"},
      {"missing.json", "cannot read it: No such file or directory"},
      {"folder.json", "cannot read it: a folder"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    const ReadStation read = ReadStationFile(Path(name));
    EXPECT_FALSE(read.file);
    ASSERT_EQ(read.problems.size(), 1u) << Describe(read.problems);
    EXPECT_EQ(read.problems[0].field, "");
    EXPECT_NE(read.problems[0].message.find(message), std::string::npos)
        << read.problems[0].message;
  }
  EXPECT_EQ(ParseStationFile(big).problems.size(), 1u);
}

TEST_F(StationFolder, WhatTheFileNamesIsCheckedWithoutAModule) {
  Write("plans/good.csv", "name\nBLE-1\n");
  Write("plans/bad.csv", "name,mac\nBLE-1,11:22\n");
  Write("line7.db", "");
  std::filesystem::create_directories(FsPath(Path("reports/st.jsonl")));
  struct Case {
    const char* name;
    StationSource source;
    std::vector<Expected> problems;
  };
  const std::vector<Case> cases = {
      {"a plan that reads", {StationPlan{"plans/good.csv"}, "st.jsonl"}, {}},
      {"a plan that does not parse",
       {StationPlan{"plans/bad.csv"}, "st.jsonl"},
       {{"source.plan", "plans/bad.csv:2:2: "}}},
      {"no plan",
       {StationPlan{"plans/none.csv"}, "st.jsonl"},
       {{"source.plan", "cannot read " + Path("plans/none.csv")}}},
      {"a SQLite pool that is there", {StationPool{"line7.db", "st"}, "st.jsonl"}, {}},
      {"a SQLite pool that is not",
       {StationPool{"line8.db", "st"}, "st.jsonl"},
       {{"source.pool", "no file at " + Path("line8.db") + " (bleconf-cli pool init"}}},
      {"a PostgreSQL pool, never connected to",
       {StationPool{"postgresql://prov@127.0.0.1:1/ids", "st"}, "st.jsonl"},
       {}},
      {"a report in a folder that is not there",
       {StationPool{"line7.db", "st"}, "nowhere/st.jsonl"},
       {{"source.report", "the folder " + Path("nowhere") + " does not exist"}}},
      {"a folder where the report goes",
       {StationPool{"line7.db", "st"}, "reports/st.jsonl"},
       {{"source.report", "is a folder or a device"}}},
  };
  for (const Case& c : cases) {
    StationFile file = ExpectedPoolStation();
    file.source = c.source;
    const std::string stationPath = Path("st.json");
    ExpectProblems({c.name, "", c.problems},
                   StationFilesProblems(file, PathsOf(file, stationPath)));
  }
}

TEST_F(StationFolder, WhatIsWrittenReadsBackTheSame) {
  std::vector<StationFile> stations;
  stations.push_back(ExpectedPoolStation());
  StationFile plan = ExpectedPoolStation();
  plan.source.units = StationPlan{"D:\\产线7\\\"计划\".csv", PlanEncoding::kCp936};
  plan.source.report = "报告/st-03.jsonl";
  plan.reset = true;
  plan.sounds = false;
  plan.probe.reset();
  plan.pacing = {"window", 600000, "^OK\\+[A-Z]+$"};
  plan.slots = {{999, "\\\\.\\COM12"}, {1, "/dev/serial/by-id/usb-x-if00-port0"}};
  stations.push_back(plan);
  StationFile probe = ExpectedPoolStation();
  probe.probe = StationProbe{"AT+VERSION?", "^V\\d+"};
  probe.source.units = StationPool{"postgresql://prov@db.line/ids", "st \"03\""};
  stations.push_back(probe);

  for (const StationFile& station : stations) {
    const std::string text = StationFileJson(station);
    SCOPED_TRACE(text);
    ASSERT_TRUE(StationFileProblems(station).empty());
    const ParsedStation parsed = ParseStationFile(text);
    EXPECT_TRUE(parsed.problems.empty()) << Describe(parsed.problems);
    ASSERT_TRUE(parsed.file);
    EXPECT_TRUE(*parsed.file == station);

    ASSERT_EQ(WriteStationFile(Path("st.json"), station), std::nullopt);
    EXPECT_EQ(ReadBytes(Path("st.json")), text);
    const ReadStation read = ReadStationFile(Path("st.json"));
    ASSERT_TRUE(read.Good()) << Describe(read.problems);
    EXPECT_TRUE(*read.file == station);
  }
  // The example's layout: one field a line, one slot a line.
  EXPECT_NE(StationFileJson(stations[0])
                .find("\n  \"source\": {\"pool\": \"line7.db\", "
                      "\"station\": \"st-03\", \"report\": "
                      "\"st-03.jsonl\"},\n"),
            std::string::npos);
  EXPECT_NE(StationFileJson(stations[0]).find("\n    {\"slot\": 2, \"port\": \"ttyUSB1\"}\n  ],\n"),
            std::string::npos);
}

TEST_F(StationFolder, AFailedWriteLeavesTheOldFile) {
  Write("st.json", "old");
  std::filesystem::create_directories(FsPath(Path("a-folder")));
  const auto why = WriteStationFile(Path("a-folder"), ExpectedPoolStation());
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("a folder or a device stands there"), std::string::npos) << *why;
  const auto missing = WriteStationFile(Path("no/such/folder/st.json"), ExpectedPoolStation());
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("cannot write " + Path("no/such/folder/st.json") + ": "),
            std::string::npos)
      << *missing;
  // A station that breaks a rule is never written: not a password, not a text that is no UTF-8.
  StationFile secret = ExpectedPoolStation();
  secret.source.units = StationPool{"postgresql://prov:s3cret@db/ids", "st-03"};
  StationFile garbled = ExpectedPoolStation();
  garbled.source.units = StationPool{"line7.db", "st-\xC3("};
  for (const StationFile& refused : {secret, garbled}) {
    const auto notWritten = WriteStationFile(Path("st.json"), refused);
    ASSERT_TRUE(notWritten);
    EXPECT_EQ(notWritten->rfind("not written: source.", 0), 0u) << *notWritten;
  }
  EXPECT_EQ(ReadBytes(Path("st.json")), "old");
}

// station init, short of the process: arguments it refuses, named by their option, and nothing
// written.
TEST_F(StationFolder, InitRefusesWhatTheReaderWouldRefuseAndWritesNothing) {
  const auto good = [&] {
    StationInitCommand command;
    command.output = Path("st.json");
    command.pool = "line7.db";
    command.station = "st-03";
    command.report = "st-03.jsonl";
    command.slots = {"1=ttyUSB0", "2=usb:1-1.2:1.0"};
    return command;
  };
  struct Case {
    const char* name;
    std::function<void(StationInitCommand&)> change;
    std::string option;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a pool and a plan", [](auto& c) { c.plan = "p.csv"; }, "--pool", "give no --plan"},
      {"no source",
       [](auto& c) {
         c.pool.reset();
         c.station.clear();
       },
       "arguments", "give --pool POOL --station NAME, or --plan FILE"},
      {"a pool without a station", [](auto& c) { c.station.clear(); }, "--station",
       "needs --station NAME"},
      {"a station with a plan",
       [](auto& c) {
         c.pool.reset();
         c.plan = "p.csv";
       },
       "--station", "only with --pool"},
      {"an encoding with a pool", [](auto& c) { c.planEncoding = "cp936"; }, "--plan-encoding",
       "only with --plan"},
      {"an unknown encoding",
       [](auto& c) {
         c.pool.reset();
         c.station.clear();
         c.plan = "p.csv";
         c.planEncoding = "gbk";
       },
       "--plan-encoding", "'gbk' is neither utf-8 nor cp936"},
      {"a password", [](auto& c) { c.pool = "postgresql://prov:s3cret@db/ids"; }, "--pool",
       "would keep the password in the clear"},
      {"no slot", [](auto& c) { c.slots.clear(); }, "--slot", "at least one slot"},
      {"a slot without its number", [](auto& c) { c.slots.push_back("ttyUSB2"); }, "--slot",
       "'ttyUSB2' is not N=PORT"},
      {"a slot's number in words", [](auto& c) { c.slots.push_back("x=ttyUSB2"); }, "--slot",
       "'x=ttyUSB2' is not N=PORT"},
      {"slot 0", [](auto& c) { c.slots.push_back("0=ttyUSB2"); }, "--slot",
       "'0=ttyUSB2': 0 is not from 1 to 999"},
      {"one port twice", [](auto& c) { c.slots.push_back("3=/dev/ttyUSB0"); }, "--slot",
       "'3=/dev/ttyUSB0': \"/dev/ttyUSB0\" is the port of slot 1 too"},
      {"a bad pace", [](auto& c) { c.pacing.pace = "fast"; }, "--pace", "neither window nor reply"},
      {"a bad timeout", [](auto& c) { c.pacing.replyTimeoutMs = 0; }, "--reply-timeout",
       "from 1 to 600000"},
      {"a bad expect", [](auto& c) { c.pacing.expect = "("; }, "--expect",
       "not a valid regular expression"},
      {"a probe with a line break", [](auto& c) { c.probe = "AT\r"; }, "--probe",
       "other than printable ASCII"},
      {"a bad probe answer", [](auto& c) { c.probeExpect = "[OK"; }, "--probe-expect",
       "not a valid regular expression"},
      {"no probe, and a probe",
       [](auto& c) {
         c.noProbe = true;
         c.probe = "AT";
       },
       "--no-probe", "give no --probe or --probe-expect"},
      {"no report", [](auto& c) { c.report = ""; }, "--report", "must not be empty"},
  };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationInitCommand command = good();
    c.change(command);
    const CommandResult result = RunStationInit(command, out.get());
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    const Failure& failure = std::get<Failure>(result);
    EXPECT_EQ(failure.code, ExitCode::kBadArguments);
    EXPECT_EQ(failure.subject, c.option) << failure.message;
    EXPECT_NE(failure.message.find(c.message), std::string::npos) << failure.message;
    EXPECT_EQ(failure.message.find("s3cret"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(FsPath(Path("st.json"))));
  }
  // The good arguments write what they say.
  const CommandResult written = RunStationInit(good(), out.get());
  ASSERT_TRUE(std::holds_alternative<ExitCode>(written)) << std::get<Failure>(written).message;
  const ReadStation read = ReadStationFile(Path("st.json"));
  ASSERT_TRUE(read.Good()) << Describe(read.problems);
  StationFile expected = ExpectedPoolStation();
  expected.slots = {{1, "ttyUSB0"}, {2, "usb:1-1.2:1.0"}};
  expected.pacing = {};
  EXPECT_TRUE(*read.file == expected) << ReadBytes(Path("st.json"));
}

}  // namespace
