// bleconf-cli station init and station check end to end: the real program, its exit codes,
// what it prints and what it leaves on the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CliStation, InitWritesAFileThatCheckFindsGood) {
  Scratch scratch;
  const std::string file = scratch / "st-03.json";
  std::ofstream(scratch / "line7.db") << "";
  const CliRun init = Cli(scratch, {"station",
                                    "init",
                                    "-o",
                                    file,
                                    "--pool",
                                    "line7.db",
                                    "--station",
                                    "st-03",
                                    "--report",
                                    "st-03.jsonl",
                                    "--slot",
                                    "1=usb:1-1.2:1.0",
                                    "--slot",
                                    "2=ttyUSB1",
                                    "--pace",
                                    "reply",
                                    "--reply-timeout",
                                    "800",
                                    "--reset",
                                    "--no-sounds",
                                    "--columns",
                                    "2"});
  ASSERT_EQ(init.code, 0) << init.err;
  EXPECT_EQ(init.out, "wrote " + file + ": 2 slots, pool " + (scratch / "line7.db") +
                          " as station st-03, report " + (scratch / "st-03.jsonl") + "\n");
  EXPECT_EQ(init.err, "");
  const Json written = Json::parse(ReadFile(file));
  EXPECT_EQ(written["bleconf_station"], 1);
  EXPECT_EQ(written["source"]["pool"], "line7.db");  // as given: taken from the file's folder
  EXPECT_EQ(written["reply_timeout_ms"], 800);
  EXPECT_EQ(written["probe"]["line"], "AT");
  EXPECT_EQ(written["sounds"], false);
  EXPECT_EQ(written["columns"], 2);

  const CliRun check = Cli(scratch, {"station", "check", file});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(Lines(check.out),
            (std::vector<std::string>{
                file + ": good",
                "source: pool " + (scratch / "line7.db") + " as station st-03, report " +
                    (scratch / "st-03.jsonl"),
                "log: " + (scratch / "st-03.jsonl.log"),
                "slots: 1 usb:1-1.2:1.0, 2 ttyUSB1",
                "pacing: reply, reply timeout 800 ms, expect OK; each module restarted after it "
                "is configured",
                "probe: AT, its answer matches OK",
                "sounds: off",
                "tiles: 2 a row",
            }));
}

TEST(CliStation, AnExistingFileIsReplacedOnlyWithForce) {
  Scratch scratch;
  const std::string file = scratch / "st.json";
  std::ofstream(file) << "the engineer's own";
  const std::vector<std::string> arguments = {"station", "init",     "-o",        file,
                                              "--plan",  "plan.csv", "--report",  "r.jsonl",
                                              "--slot",  "1=COM5",   "--no-probe"};
  const CliRun refused = Cli(scratch, arguments);
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "bleconf-cli: --output: " + file + " exists: --force replaces it\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(ReadFile(file), "the engineer's own");

  const CliRun forced = Cli(scratch, Concat(arguments, {"--force"}));
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(Json::parse(ReadFile(file))["probe"], nullptr);
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "")) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"st.json", "stderr", "stdin", "stdout"}))
      << "a temporary file was left";
}

TEST(CliStation, BadArgumentsWriteNothingAndNeverShowAPassword) {
  Scratch scratch;
  const std::string file = scratch / "st.json";
  const CliRun run =
      Cli(scratch, {"station", "init", "-o", file, "--pool", "postgresql://prov:s3cret@db.line/ids",
                    "--station", "st-01", "--report", "r.jsonl", "--slot", "1=ttyUSB0"});
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err,
            "bleconf-cli: --pool: the station file would keep the password in the clear: use "
            "PGPASSWORD, the pgpass file or a service file\n");
  EXPECT_FALSE(std::filesystem::exists(file));

  const CliRun noSlot =
      Cli(scratch, {"station", "init", "-o", file, "--plan", "p.csv", "--report", "r.jsonl"});
  EXPECT_EQ(noSlot.code, 2);
  EXPECT_TRUE(Contains(noSlot.err, "--slot is required")) << noSlot.err;
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(CliStation, CheckListsEveryProblemOneALine) {
  Scratch scratch;
  const std::string file = scratch / "broken.json";
  std::ofstream(file) << R"({
    "bleconf_station": 1,
    "source": {"plan": "plans.csv", "report": "missing/st.jsonl"},
    "slots": [{"slot": 1, "port": "ttyUSB0"}, {"slot": 1, "port": "/dev/ttyUSB0"}],
    "pace": "slow",
    "probe": {"line": "AT\r\n"},
    "sound": true
  })";
  const CliRun check = Cli(scratch, {"station", "check", file});
  EXPECT_EQ(check.code, 2);
  EXPECT_EQ(check.out, "");
  const std::string at = "bleconf-cli: " + file + ": ";
  EXPECT_EQ(Lines(check.err),
            (std::vector<std::string>{
                at + "unknown field \"sound\"",
                at + "slots[1].slot: slot 1 is given twice (also slots[0])",
                at + "slots[1].port: \"/dev/ttyUSB0\" is the port of slot 1 too (written "
                     "\"ttyUSB0\" there): one adapter serves one slot",
                at + "pace: 'slow' is neither window nor reply",
                at + "probe.line: \"AT\\r\\n\" holds a character other than printable ASCII (a "
                     "line break, a control character, a non-ASCII character): the module "
                     "receives the line as it is",
                at + "source.plan: cannot read " + (scratch / "plans.csv") +
                    ": No such file or directory (errno 2)",
                at + "source.report: the folder " + (scratch / "missing") + " does not exist",
                at + "7 problems: the station cannot run as it is",
            }));
}

// A second slot written another way for the first slot's adapter, as an engineer may type it:
// station init writes nothing and station check finds the file bad, each naming both slots;
// slots on different adapters are written and found good.
TEST(CliStation, TwoSlotsOnOneAdapterAreRefusedHoweverTheSecondIsSpelled) {
  Scratch scratch;
  std::ofstream(scratch / "line7.db") << "";
  const std::string first = "usb:1-1.2:1.0";
  const auto init = [&](const std::string& file, const std::string& second) {
    return Cli(scratch,
               {"station", "init", "-o", file, "--pool", "line7.db", "--station", "st-03",
                "--report", "st-03.jsonl", "--slot", "1=" + first, "--slot", "2=" + second});
  };
  const auto check = [&](const std::string& file, const std::string& second) {
    Json station = Json::parse(R"({"bleconf_station": 1, "source": {"pool": "line7.db",
        "station": "st-03", "report": "st-03.jsonl"}})");
    station["slots"] =
        Json::array({{{"slot", 1}, {"port", first}}, {{"slot", 2}, {"port", second}}});
    std::ofstream(file) << station.dump();
    return Cli(scratch, {"station", "check", file});
  };
  const std::vector<std::string> sameAdapter = {
      "USB:1-1.2:1.0",  "Usb:1-1.2:1.0",  "usb: 1-1.2:1.0",
      "usb:1-1.2:1.0 ", " usb:1-1.2:1.0", "  USB:  1-1.2:1.0  ",
  };
  for (const std::string& second : sameAdapter) {
    SCOPED_TRACE("'" + second + "'");
    const std::string shared = Json(second).dump() + " is the port of slot 1 too (written \"" +
                               first +
                               "\" there): slot 2 and slot 1 would share one adapter; one adapter "
                               "serves one slot";
    const std::string file = scratch / "st.json";
    const CliRun refused = init(file, second);
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "bleconf-cli: --slot: '2=" + second + "': " + shared + "\n");
    EXPECT_FALSE(std::filesystem::exists(file));

    const std::string checkedFile = scratch / "checked.json";
    const CliRun checked = check(checkedFile, second);
    EXPECT_EQ(checked.code, 2);
    EXPECT_EQ(checked.out, "");
    const std::vector<std::string> lines = Lines(checked.err);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "bleconf-cli: " + checkedFile + ": slots[1].port: " + shared),
              lines.end())
        << checked.err;
  }
  // Another interface of the same USB device, another hub port, a port name: none is known from
  // the file to be the first slot's adapter.
  for (const std::string second : {"usb:1-1.2:1.1", "USB: 1-1.3:1.0", "ttyUSB0"}) {
    SCOPED_TRACE("'" + second + "'");
    const std::string written = scratch / "written.json";
    const CliRun made = init(written, second);
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(Json::parse(ReadFile(written))["slots"][1]["port"], second);  // as typed
    const CliRun checked = check(scratch / "checked.json", second);
    EXPECT_EQ(checked.code, 0) << checked.err;
    EXPECT_EQ(checked.err, "");
    std::filesystem::remove(written);
  }
}

TEST(CliStation, CheckRefusesWhatIsNoStationFileAtOnce) {
  Scratch scratch;
  const std::string fifo = scratch / "fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(scratch / "newer.json") << R"({"bleconf_station": 2, "cameras": []})";
  struct Case {
    std::string file;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {fifo, "cannot read it: not a regular file (a FIFO, a device or a socket)"},
      {scratch / "newer.json",
       "bleconf_station: version 2 is newer than this program reads (version 1): the station "
       "needs a newer bleconf"},
  };
  for (const Case& c : cases) {
    const CliRun check = Cli(scratch, {"station", "check", c.file});
    EXPECT_EQ(check.code, 2);
    EXPECT_EQ(check.err, "bleconf-cli: " + c.file + ": " + c.problem + "\nbleconf-cli: " + c.file +
                             ": 1 problem: the station cannot run as it is\n");
  }
}

}  // namespace
