// bleconf-cli end to end: the real program against bleconf-sim on pseudo terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/cli/cli_harness.h"
#include "tests/support/child_process.h"

namespace {

using std::chrono::milliseconds;

const std::string kUuid = "fda50693-a4e2-4fb1-afcf-c6eb07647825";
const std::vector<std::string> kBeaconLines = {"AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825",
                                               "AT+MAJOR2711", "AT+MINOR4CB9", "AT+HOSTEN3",
                                               "AT+RST"};

// What the simulated module answers to a line: AT with OK, AT+WORD... with OK+WORD (WORD: the
// upper-case letters after AT+), anything else with ERROR; its line end left out.
std::string ModuleReplyTo(const std::string& line) {
  if (line == "AT") return "OK";
  if (line.rfind("AT+", 0) != 0) return "ERROR";
  std::string reply = "OK+";
  for (std::size_t i = 3; i < line.size() && line[i] >= 'A' && line[i] <= 'Z'; ++i) {
    reply += line[i];
  }
  return reply;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> SetBeacon(const std::string& port) {
  return {"set", "--port", port, "--ibeacon", kUuid, "--major", "10001", "--minor", "19641"};
}

TEST(CliSet, ReplyPacingSendsEachLineOnceTheLastWasAnswered) {
  Scratch scratch;
  Sim sim(scratch, "module", {"--reply-delay-ms", "20"});
  const CliRun run = Cli(
      scratch, Concat(SetBeacon(sim.Slave()), {"--name", "蓝牙01", "--pace", "reply", "--json"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(sim.Lines(), Concat({"AT+NAME蓝牙01"}, kBeaconLines));

  // Every line is followed by its reply, and only then the next line goes out.
  const std::vector<Json> events = JsonLines(run.out);
  ASSERT_EQ(events.size(), 13u) << run.out;
  for (std::size_t i = 0; i < 12; i += 2) {
    EXPECT_EQ(events[i]["event"], "sent");
    EXPECT_EQ(events[i + 1]["event"], "reply");
    EXPECT_GE(events[i + 1]["t_ms"].get<double>(), events[i]["t_ms"].get<double>());
  }
  EXPECT_EQ(events[1]["text"], "OK+NAME");
  EXPECT_EQ(events[12]["result"], "done");
  EXPECT_EQ(events[12]["exit_code"], 0);
}

TEST(CliSet, SilenceFailsTheUnitAtThatLineAndSendsNothingFurther) {
  Scratch scratch;
  Sim sim(scratch, "module", {"--silent"});
  const CliRun run = Cli(
      scratch, Concat(SetBeacon(sim.Slave()), {"--pace", "reply", "--reply-timeout", "300", "-q"}));
  EXPECT_EQ(run.code, 5);
  EXPECT_NE(run.err.find("no reply to AT+IBUUID"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");  // -q
  EXPECT_EQ(sim.Settled(), std::vector<std::string>{kBeaconLines[0]});
}

TEST(CliSet, AReplyThatDoesNotMatchFailsTheUnit) {
  Scratch scratch;
  Sim sim(scratch, "module", {});
  const CliRun run = Cli(
      scratch, Concat(SetBeacon(sim.Slave()), {"--pace", "reply", "--expect", "^OK\\+IBUUID$"}));
  EXPECT_EQ(run.code, 6) << run.err;
  EXPECT_NE(run.err.find("unexpected reply to AT+MAJOR2711: OK+MAJOR"), std::string::npos)
      << run.err;
  EXPECT_EQ(sim.Settled(), (std::vector<std::string>{kBeaconLines[0], kBeaconLines[1]}));
}

TEST(CliSet, APortLostMidUnitEndsIt) {
  Scratch scratch;
  Sim sim(scratch, "module", {"--hangup-after-lines", "2"});
  const CliRun run = Cli(scratch, Concat(SetBeacon(sim.Slave()), {"--pace", "reply"}));
  EXPECT_EQ(run.code, 4) << run.err;
  EXPECT_NE(run.err.find("port lost"), std::string::npos) << run.err;
  EXPECT_EQ(sim.Lines(), (std::vector<std::string>{kBeaconLines[0], kBeaconLines[1]}));
}

TEST(CliSet, WindowPacingSpacesTheLinesAsTheWindowDoes) {
  Scratch scratch;
  Sim sim(scratch, "module", {});
  const CliRun run = Cli(scratch, Concat(SetBeacon(sim.Slave()), {"--json"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(sim.Lines(), kBeaconLines);
  // The pauses as the program took them between its writes: never shorter than the window's.
  // A busy machine only adds to them; all together they stay below twice the window's, which
  // a pause taken twice or a reply waited for on top of each would pass.
  std::vector<double> sent;
  std::string received;
  for (const Json& event : JsonLines(run.out)) {
    if (event.value("event", "") == "sent") sent.push_back(event["t_ms"]);
    if (event.value("event", "") == "received") received += event["text"].get<std::string>();
  }
  ASSERT_EQ(sent.size(), 5u) << run.out;
  const double expected[] = {1000, 500, 500, 1000};
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(sent[i + 1] - sent[i], expected[i] - 1) << "gap " << i + 1;
  }
  EXPECT_LT(sent[4] - sent[0], 2 * 3000);
  // The replies that came during the pauses are shown.
  EXPECT_NE(received.find("OK+HOSTEN"), std::string::npos) << run.out;
}

TEST(CliSet, BadInputNeverReachesTheWire) {
  Scratch scratch;
  Sim sim(scratch, "module", {});
  const struct {
    std::vector<std::string> arguments;
    std::string named;
  } cases[] = {
      {{"set", "--port", sim.Slave(), "--mac", "11:22:33:44:55"}, "--mac"},
      {{"set", "--port", sim.Slave(), "--name", "A", "--ibeacon", kUuid, "--major", "1"},
       "--minor"},
      {{"set", "--port", sim.Slave(), "--name", "A", "--pace", "fast"}, "--pace"},
      {{"set", "--port", sim.Slave(), "--reset", "--expect", "("}, "--expect"},
      {{"set", "--port", "ttyNOSUCH", "--reset"}, "--port"},
      {{"set", "--port", sim.Slave(), "--reset", "--frobnicate"}, "--frobnicate"},
      {{"set", "--port", sim.Slave(), "--reset", "--reply-timeout", "soon"}, "--reply-timeout"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(scratch, c.arguments);
    EXPECT_EQ(run.code, 2) << c.named;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
  }
  EXPECT_TRUE(sim.Settled().empty());
}

TEST(CliSet, AnOpenFailureGivesTheCause) {
  Scratch scratch;
  const CliRun run = Cli(scratch, {"set", "--port", "/dev/null", "--reset"});
  EXPECT_EQ(run.code, 3);
  EXPECT_NE(run.err.find("串口打开失败\n/dev/null 不是串口设备."), std::string::npos) << run.err;
}

// A module that answers a line after the reply timeout and then falls silent: the second
// set, which the module never answered, must not take the first one's late reply. The reply
// comes halfway through the second reply timeout the first set listens for it (1.5 s after the
// line, against 1 s): half a second either way for a busy machine to be late by.
TEST(CliSet, ALateReplyNeverCountsForTheNextRun) {
  Scratch scratch;
  Sim sim(scratch, "module", {"--reply-delay-ms", "1500", "--answer-lines", "1"});
  const std::vector<std::string> pacing = {"--pace", "reply", "--reply-timeout", "1000", "--json"};
  const CliRun first = Cli(scratch, Concat({"set", "--port", sim.Slave(), "--name", "A"}, pacing));
  EXPECT_EQ(first.code, 5) << first.err;
  const std::vector<Json> events = JsonLines(first.out);
  ASSERT_FALSE(events.empty());
  const Json& unit = events.back();
  EXPECT_EQ(unit["event"], "unit");
  EXPECT_EQ(unit["lines"][0]["reply"], "OK+NAMEA");
  EXPECT_EQ(unit["lines"][0]["late"], true);

  const CliRun second = Cli(scratch, Concat({"set", "--port", sim.Slave(), "--name", "B"}, pacing));
  EXPECT_EQ(second.code, 5) << second.out;
  EXPECT_NE(second.err.find("no reply to AT+NAMEB"), std::string::npos) << second.err;
}

TEST(CliSet, ASecondReplyToOneLineFailsTheUnit) {
  Scratch scratch;
  Sim sim(scratch, "module", {"--double-reply"});
  const CliRun run = Cli(scratch, {"set", "--port", sim.Slave(), "--name", "A", "--mac",
                                   "11:22:33:44:55:66", "--pace", "reply"});
  EXPECT_EQ(run.code, 6) << run.err;
  EXPECT_NE(run.err.find("unexpected reply: a second reply to AT+NAMEA: OK+NAMEA"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(sim.Settled(), std::vector<std::string>{"AT+NAMEA"});  // nothing further was sent
}

// A module that never stops sending, once it has the first line: the unit fails at the reply
// timeout with its own exit code, and the program's memory stays small however long it runs:
// within a fixed margin of what the same program takes to say its version (which under
// AddressSanitizer already holds every byte it ever allocated, in the sanitizer's quarantine).
TEST(CliSet, AModuleThatNeverStopsSendingFailsAtTheReplyTimeout) {
  const long baselineKiB =
      ChildProcess({BLECONF_CLI_PATH, "--version"},
                   {ChildStream::Null(), ChildStream::Null(), ChildStream::Null()})
          .Wait()
          .usage.ru_maxrss;
  Scratch scratch;
  Sim sim(scratch, "module", {"--stream-after-lines", "1"});
  const std::string err = scratch / "stderr";
  ChildProcess cli({BLECONF_CLI_PATH, "set", "--port", sim.Slave(), "--name", "A", "--mac",
                    "11:22:33:44:55:66", "--pace", "reply", "--reply-timeout", "1000"},
                   {ChildStream::Null(), ChildStream::Null(), ChildStream::File(err)});
  const ChildExit ended = cli.Wait();
  ASSERT_EQ(ended.signal, 0);
  // A simulator kept off the processor for the 50 ms gap on a loaded machine has, to the tool,
  // ended its reply there: that reply does not match and the unit fails as an unexpected one.
  // Either way the unit fails on its first line and nothing further is sent.
  const std::string said = ReadFile(err);
  if (ended.code == 6) {
    EXPECT_NE(said.find("unexpected reply to AT+NAMEA: xxxx"), std::string::npos) << said;
  } else {
    EXPECT_EQ(ended.code, 7) << said;
    EXPECT_NE(said.find("the reply to AT+NAMEA does not end"), std::string::npos) << said;
  }
  // KiB: far below what an unbounded reply would take in the second the module streams.
  EXPECT_LT(ended.usage.ru_maxrss, baselineKiB + 32 * 1024);
  EXPECT_EQ(sim.Lines(), std::vector<std::string>{"AT+NAMEA"});
}

class CliBatch : public testing::Test {
 protected:
  std::string Plan(const std::string& csv) {
    const std::string path = scratch / "plan.csv";
    std::ofstream(path) << csv;
    return path;
  }

  Scratch scratch;
  std::string report = scratch / "report.jsonl";
};

TEST_F(CliBatch, TwoPortsShareThePlanAndTheReportRecordsEachUnit) {
  Sim first(scratch, "first", {"--reply-delay-ms", "20"});
  Sim second(scratch, "second", {"--reply-delay-ms", "20"});
  const std::string plan = Plan(
      "name,mac\nM1,11:22:33:44:55:01\nM2,11:22:33:44:55:02\n"
      "M3,11:22:33:44:55:03\nM4,11:22:33:44:55:04\n");
  // Both modules are held (stopped) until each port has taken a row and opened for it, so
  // that neither port can do every row before the other starts, however the machine runs
  // the two; the reply timeout is far longer than that takes.
  first.Pause();
  second.Pause();
  const std::string errPath = scratch / "stderr";
  ChildProcess batch(
      {BLECONF_CLI_PATH, "batch", "--port", first.Slave(), "--port", second.Slave(), "--plan", plan,
       "--report", report, "--pace", "reply", "--reply-timeout", "60000", "--no-prompt", "-q"},
      {ChildStream::Null(), ChildStream::Null(), ChildStream::File(errPath)});
  EXPECT_TRUE(Eventually([&] {
    return HoldsOpen(batch.Pid(), first.Slave()) && HoldsOpen(batch.Pid(), second.Slave());
  }));
  first.Resume();
  second.Resume();
  const ChildExit ended = batch.Wait();
  const std::string err = ReadFile(errPath);
  EXPECT_EQ(ended.code, 0) << err;

  // Every row went to exactly one module, each whole.
  std::vector<std::string> names;
  for (const Sim* sim : {&first, &second}) {
    const std::vector<std::string> lines = sim->Lines();
    ASSERT_EQ(lines.size() % 2, 0u);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
      names.push_back(lines[i]);
      EXPECT_EQ(lines[i + 1], "AT+MAC1122334455" + lines[i].substr(7, 2).replace(0, 1, "0"));
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AT+NAMEM1", "AT+NAMEM2", "AT+NAMEM3", "AT+NAMEM4"}));
  EXPECT_FALSE(first.Lines().empty());
  EXPECT_FALSE(second.Lines().empty());

  const std::vector<Json> units = JsonLines(ReadFile(report));
  ASSERT_EQ(units.size(), 4u);
  for (const Json& unit : units) {
    EXPECT_EQ(unit["result"], "done");
    EXPECT_EQ(unit["exit_code"], 0);
    EXPECT_TRUE(unit["port"] == first.Slave() || unit["port"] == second.Slave());
    EXPECT_EQ(unit["device"], unit["port"]);
    EXPECT_TRUE(unit["adapter_serial"].is_null());  // a pseudo terminal has none
    EXPECT_TRUE(std::regex_match(unit["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    const std::string name = unit["values"]["name"];
    EXPECT_EQ(unit["row"], std::stoi(name.substr(1)) + 1);
    EXPECT_EQ(unit["values"]["mac"], "11:22:33:44:55:0" + name.substr(1));
    const Json& events = unit["events"];
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["event"], "sent");
    EXPECT_EQ(events[0]["text"], "AT+NAME" + name);
    EXPECT_EQ(events[1]["event"], "reply");
    EXPECT_EQ(events[1]["text"], "OK+NAME" + name.substr(0, 1));
    EXPECT_LE(events[0]["t_ms"].get<double>(), events[1]["t_ms"].get<double>());
    EXPECT_EQ(events[2]["text"], "AT+MAC1122334455" + std::string("0") + name.substr(1));
  }
  EXPECT_NE(err.find("[done 4, failed 0, left 0]"), std::string::npos) << err;
}

TEST_F(CliBatch, ARerunSkipsTheRowsAlreadyDoneAndRetriesTheFailedOne) {
  {
    Sim module(scratch, "first-run", {"--hangup-after-lines", "3"});
    const CliRun run =
        Cli(scratch, {"batch", "--port", module.Slave(), "--plan", Plan("name\nA\nB\nC\n"),
                      "--report", report, "--pace", "reply", "--no-prompt", "-q"});
    EXPECT_EQ(run.code, 4) << run.err;  // the third line, C's, lost the port
  }
  std::vector<Json> units = JsonLines(ReadFile(report));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[2]["result"], "failed");
  EXPECT_EQ(units[2]["exit_code"], 4);
  EXPECT_EQ(units[2]["events"][0]["text"], "AT+NAMEC");  // what was sent is on record
  EXPECT_NE(units[2]["failure"].get<std::string>().find("port lost"), std::string::npos);

  Sim module(scratch, "second-run", {});
  const CliRun run =
      Cli(scratch, {"batch", "--port", module.Slave(), "--plan", Plan("name\nA\nB\nC\nD\n"),
                    "--report", report, "--pace", "reply", "--no-prompt", "-q"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(module.Lines(), (std::vector<std::string>{"AT+NAMEC", "AT+NAMED"}));
  units = JsonLines(ReadFile(report));
  ASSERT_EQ(units.size(), 5u);
  EXPECT_EQ(units[3]["values"]["name"], "C");
  EXPECT_EQ(units[3]["result"], "done");
}

// The module answers the first unit's line after the reply timeout, then never again: the
// late reply is recorded on the first unit, and the second, never answered, is not done. The
// reply comes halfway through the second reply timeout the unit listens for it, as above.
TEST_F(CliBatch, ALateReplyIsRecordedOnTheUnitThatFailedNotTakenByTheNext) {
  Sim module(scratch, "module", {"--reply-delay-ms", "1500", "--answer-lines", "1"});
  const CliRun run =
      Cli(scratch, {"batch", "--port", module.Slave(), "--plan", Plan("name\nA\nB\n"), "--report",
                    report, "--pace", "reply", "--reply-timeout", "1000", "--no-prompt", "-q"});
  EXPECT_EQ(run.code, 5) << run.err;
  const std::vector<Json> units = JsonLines(ReadFile(report));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]["exit_code"], 5);
  EXPECT_EQ(units[0]["lines"][0]["reply"], "OK+NAMEA");
  EXPECT_EQ(units[0]["lines"][0]["late"], true);
  EXPECT_GE(units[0]["lines"][0]["reply_ms"].get<double>(), 1000);
  EXPECT_EQ(units[1]["values"]["name"], "B");
  EXPECT_EQ(units[1]["exit_code"], 5);
  EXPECT_TRUE(units[1]["lines"][0]["reply"].is_null());
  for (const Json& event : units[1]["events"]) EXPECT_EQ(event["event"], "sent");
}

// A run killed with a unit on the wire leaves a reply on its way: the module answers each line
// 150 ms after it came, in order. Whether that reply reaches the port before the rerun opens
// it (the open discards it) or while the rerun waits for quiet before its first line (it is
// recorded as unexpected), the rerun must never take it: every unit done on record was
// answered line by line by the module's replies to that unit's own lines, and every row is
// done once. Each row's name and MAC draw replies no other row's lines draw.
TEST_F(CliBatch, AKilledRunLeavesNoReplyForTheRerunToTake) {
  const struct {
    const char* name;
    bool rerunOpensFirst;  // the module is let go only once the rerun has the port open
  } cases[] = {
      {"the reply reaches the port before the rerun opens it", false},
      {"the reply comes while the rerun waits for quiet", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch here;
    Sim module(here, "module", {"--reply-delay-ms", "150"});
    const std::string plan = here / "plan.csv", reportFile = here / "report.jsonl";
    std::ofstream(plan) << "name,mac\nA,AA:AA:AA:AA:AA:AA\nB,BB:BB:BB:BB:BB:BB\n"
                           "C,CC:CC:CC:CC:CC:CC\n";
    // A rerun waits a whole reply timeout of quiet before its first line: far longer than the
    // module, once let go, takes to answer what it holds.
    const std::vector<std::string> batch = {
        "batch",  "--port", module.Slave(), "--plan",          plan,   "--report", reportFile,
        "--pace", "reply",  "--no-prompt",  "--reply-timeout", "3000", "-q"};

    // Killed after A, with its unit on the wire held there: the module is stopped before it has
    // answered the unit's last line.
    {
      ChildProcess killed(Concat({BLECONF_CLI_PATH}, batch),
                          {ChildStream::Null(), ChildStream::Null(), ChildStream::Null()});
      ASSERT_NE(module.PauseMidUnit(2, 3), 0u) << "the first run never got past A";
      killed.Kill();
    }
    const std::size_t killedUnits = JsonLines(ReadFile(reportFile)).size();

    const std::string errPath = here / "rerun.stderr";
    std::optional<ChildProcess> rerun;
    const auto startRerun = [&] {
      rerun.emplace(Concat({BLECONF_CLI_PATH}, batch),
                    ChildProcess::Streams{ChildStream::Null(), ChildStream::Null(),
                                          ChildStream::File(errPath)});
    };
    if (c.rerunOpensFirst) {
      startRerun();
      ASSERT_TRUE(Eventually([&] { return HoldsOpen(rerun->Pid(), module.Slave()); }));
      module.Resume();
    } else {
      // The module answers in order: once the test's own line is in its record, what the killed
      // run left is answered. The reply to that line comes while the rerun waits for quiet.
      module.Resume();
      module.Settled();
      startRerun();
    }
    EXPECT_EQ(rerun->Wait().code, 0) << ReadFile(errPath);

    std::map<std::string, int> done;
    std::vector<std::string> rerunSent;
    std::string strays;  // what came to the rerun that was no reply of its own
    const std::vector<Json> units = JsonLines(ReadFile(reportFile));
    for (std::size_t i = 0; i < units.size(); ++i) {
      const Json& unit = units[i];
      for (const Json& event : unit["events"]) {
        if (i < killedUnits) break;
        if (event["event"] == "sent") rerunSent.push_back(event["text"]);
        if (event["event"] == "unexpected") strays += event["text"].get<std::string>();
      }
      if (unit["result"] != "done") continue;
      const std::string name = unit["values"]["name"];
      ++done[name];
      const std::vector<std::string> own = {"AT+NAME" + name, "AT+MAC" + std::string(12, name[0])};
      ASSERT_EQ(unit["lines"].size(), own.size()) << unit.dump();
      for (std::size_t line = 0; line < own.size(); ++line) {
        const Json& entry = unit["lines"][line];
        EXPECT_EQ(entry["text"], own[line]) << unit.dump();
        EXPECT_EQ(entry["reply"], ModuleReplyTo(own[line])) << unit.dump();
        EXPECT_FALSE(entry.contains("late")) << unit.dump();
      }
    }
    EXPECT_EQ(done, (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"C", 1}}));

    // The module got the killed run's lines, then the rerun's as the rerun sent them; what
    // came to the rerun besides its replies was a reply to a line it did not send (the
    // killed run's, or the one Settled sent).
    const std::vector<std::string> lines = module.Lines();
    ASSERT_GE(lines.size(), rerunSent.size());
    const auto rerunFrom = lines.end() - static_cast<std::ptrdiff_t>(rerunSent.size());
    EXPECT_EQ(std::vector<std::string>(rerunFrom, lines.end()), rerunSent);
    std::set<std::string> leftOver = {"", ModuleReplyTo(Sim::kSettledLine)};
    for (auto line = lines.begin(); line != rerunFrom; ++line) {
      leftOver.insert(ModuleReplyTo(*line));
    }
    EXPECT_EQ(leftOver.count(strays), 1u) << strays;
  }
}

// set and batch tell of a unit in the same words: one "unit" event with the report's fields,
// an open failure included.
TEST_F(CliBatch, SetAndBatchPrintOneEventVocabulary) {
  Sim module(scratch, "module", {});
  const CliRun set =
      Cli(scratch, {"set", "--port", module.Slave(), "--name", "A", "--pace", "reply", "--json"});
  const CliRun batch =
      Cli(scratch, {"batch", "--port", module.Slave(), "--plan", Plan("name\nB\n"), "--report",
                    report, "--pace", "reply", "--no-prompt", "--json"});
  const CliRun unopened =
      Cli(scratch, {"batch", "--port", "/dev/null", "--plan", Plan("name\nC\n"), "--report",
                    scratch / "other.jsonl", "--no-prompt", "--json"});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(batch.code, 0) << batch.err;
  EXPECT_EQ(unopened.code, 3) << unopened.err;
  const auto unit = [](const std::string& out) {
    std::vector<Json> found;
    for (const Json& event : JsonLines(out)) {
      EXPECT_TRUE(std::set<std::string>({"sent", "reply", "received", "unexpected", "late", "unit"})
                      .count(event["event"]))
          << event.dump();
      if (event["event"] == "unit") found.push_back(event);
    }
    EXPECT_EQ(found.size(), 1u) << out;
    return found.empty() ? Json::object() : found[0];
  };
  const auto keys = [](const Json& object) {
    std::set<std::string> names;
    for (const auto& item : object.items()) names.insert(item.key());
    return names;
  };
  const Json fromSet = unit(set.out), fromBatch = unit(batch.out), failed = unit(unopened.out);
  EXPECT_EQ(keys(fromBatch), keys(fromSet));
  EXPECT_TRUE(fromSet["row"].is_null());
  EXPECT_EQ(fromBatch["row"], 2);
  EXPECT_EQ(fromBatch["lines"][0]["reply"], "OK+NAMEB");
  EXPECT_EQ(failed["exit_code"], 3);
  EXPECT_EQ(failed["result"], "failed");
  EXPECT_NE(failed["failure"].get<std::string>().find("串口打开失败"), std::string::npos);

  // The report holds the same object, with every event.
  const std::vector<Json> reported = JsonLines(ReadFile(report));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0]["lines"], fromBatch["lines"]);
  EXPECT_EQ(reported[0]["events"][0]["event"], "sent");
  EXPECT_EQ(reported[0]["events"][0]["line"], 1);
}

TEST_F(CliBatch, TheOperatorPressesEnterBetweenUnits) {
  Sim module(scratch, "module", {});
  // Two Enters for three units; the end of input ends the batch with a row left.
  const CliRun run = Cli(scratch,
                         {"batch", "--port", module.Slave(), "--plan", Plan("name\nA\nB\nC\nD\n"),
                          "--report", report, "--pace", "reply", "-q"},
                         "\n\n");
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(module.Lines(), (std::vector<std::string>{"AT+NAMEA", "AT+NAMEB", "AT+NAMEC"}));
  EXPECT_NE(run.err.find("press Enter"), std::string::npos);
}

// Modules with their own USB adapter: the next unit starts once the adapter has gone and a
// new one has appeared at the same path.
TEST_F(CliBatch, WaitForDeviceStartsTheNextUnitOnTheNextAdapter) {
  const std::string link = scratch / "ttyADAPTER";
  auto first = std::make_unique<Sim>(scratch, "first", std::vector<std::string>{"--link", link});
  const std::string errPath = scratch / "batch.stderr";
  ChildProcess batch({BLECONF_CLI_PATH, "batch", "--port", link, "--plan", Plan("name\nA\nB\n"),
                      "--report", report, "--pace", "reply", "--wait-for-device", "-q"},
                     {ChildStream::Null(), ChildStream::Null(), ChildStream::File(errPath)});
  ASSERT_TRUE(Eventually([&] {
    return Contains(ReadFile(errPath), "waiting for the adapter to go and come back");
  })) << ReadFile(errPath);
  EXPECT_EQ(first->Lines(), std::vector<std::string>{"AT+NAMEA"});
  EXPECT_EQ(JsonLines(ReadFile(report)).size(), 1u);
  first.reset();  // unplugged: the simulator removes its link
  // The batch looks for the adapter ten times a second and cannot tell anyone it has seen it
  // gone; a swap by hand takes seconds. Away for a second, the adapter is seen gone however
  // busy the machine, and nothing else here waits for a time.
  std::this_thread::sleep_for(milliseconds(1000));
  Sim second(scratch, "second", {"--link", link});
  const ChildExit ended = batch.Wait();
  EXPECT_EQ(ended.code, 0) << ReadFile(errPath);
  EXPECT_EQ(second.Lines(), std::vector<std::string>{"AT+NAMEB"});
}

TEST_F(CliBatch, ABadPlanSendsNothingAndNamesLineAndColumn) {
  Sim module(scratch, "module", {});
  const std::string plan = Plan("name,mac\nA,11:22:33:44:55:01\nB,11:22:33\n");
  const CliRun run = Cli(scratch, {"batch", "--port", module.Slave(), "--plan", plan, "--report",
                                   report, "--no-prompt"});
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find(plan + ":3:2: mac: MAC不正确 示例：11:22:33:44:55:66"), std::string::npos)
      << run.err;
  EXPECT_TRUE(module.Settled().empty());
}

// A file the system refuses is named with the system's reason (a folder as a folder, whose
// system words differ by system), and nothing is sent.
TEST_F(CliBatch, AFileThatCannotBeReadOrWrittenEndsInTheReason) {
  Sim module(scratch, "module", {});
  const std::string plan = Plan("name\nA\n");
  const std::string missing = scratch / "missing";
  // The system's reason as every message gives it: its words, then its number.
  const auto reason = [](int error) {
    return std::generic_category().message(error) + " (errno " + std::to_string(error) + ")";
  };
  const struct {
    std::vector<std::string> files;  // --plan and --report
    std::string message;
  } cases[] = {
      {{missing + ".csv", report},
       "bleconf-cli: --plan: cannot read " + missing + ".csv: " + reason(ENOENT) + "\n"},
      {{scratch / "", report},
       "bleconf-cli: --plan: cannot read " + (scratch / "") + ": a folder\n"},
      {{plan, missing + "/report.jsonl"},
       "bleconf-cli: --report: cannot write " + missing + "/report.jsonl: " + reason(ENOENT) +
           "\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(scratch, {"batch", "--port", module.Slave(), "--plan", c.files[0],
                                     "--report", c.files[1], "--no-prompt"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.message);
  }
  EXPECT_TRUE(module.Settled().empty());
}

// A plan saved by a spreadsheet on Chinese Windows: code page 936 bytes.
TEST_F(CliBatch, ACodePage936PlanIsNamedAndReadWithItsEncoding) {
  Sim module(scratch, "module", {});
  const std::string plan = Plan("name\r\n\xC0\xB6\xD1\xC0\r\n");  // 蓝牙
  const std::vector<std::string> batch = {
      "batch", "--port", module.Slave(), "--plan",      plan, "--report",
      report,  "--pace", "reply",        "--no-prompt", "-q"};
  const CliRun refused = Cli(scratch, batch);
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find(plan + ":2:1: not valid UTF-8"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--plan-encoding cp936"), std::string::npos) << refused.err;
  const CliRun unknown = Cli(scratch, Concat(batch, {"--plan-encoding", "latin1"}));
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("--plan-encoding: 'latin1' is neither utf-8 nor cp936"),
            std::string::npos)
      << unknown.err;
  EXPECT_TRUE(module.Settled().empty());

  const CliRun run = Cli(scratch, Concat(batch, {"--plan-encoding", "cp936"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(module.Lines(), std::vector<std::string>{"AT+NAME蓝牙"});
  EXPECT_EQ(JsonLines(ReadFile(report)).at(0)["values"]["name"], "蓝牙");
}

TEST_F(CliBatch, GeneratedRowsCountUp) {
  Sim module(scratch, "module", {});
  const CliRun run = Cli(scratch, {"batch", "--port", module.Slave(), "--count", "2",
                                   "--name-pattern", "N-##", "--mac-first", "00:00:00:00:00:09",
                                   "--report", report, "--pace", "reply", "--no-prompt", "-q"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(module.Lines(), (std::vector<std::string>{"AT+NAMEN-01", "AT+MAC000000000009",
                                                      "AT+NAMEN-02", "AT+MAC00000000000A"}));
}

// A batch waiting for Enter between its units holds its report; kept alive through a pipe to
// its standard input until the test ends it.
class WaitingBatch {
 public:
  WaitingBatch(const Scratch& scratch, const std::vector<std::string>& arguments)
      : errPath_(scratch / "waiting.stderr"),
        process_(Concat({BLECONF_CLI_PATH}, arguments),
                 {ChildStream::Pipe(), ChildStream::Inherit(), ChildStream::File(errPath_)}) {}
  pid_t Pid() const { return process_.Pid(); }
  // Waits until the batch prompts for the next module.
  bool Prompting() const {
    return Eventually([&] { return Contains(ReadFile(errPath_), "press Enter"); });
  }
  void Kill() { process_.Kill(); }

 private:
  std::string errPath_;
  ChildProcess process_;  // killed when the test ends
};

// Two runs given the same report: the second stops before it opens a port and names the first;
// once the first is killed, its lock is gone and a rerun does the rows left, each once.
TEST_F(CliBatch, OneReportBelongsToOneRunAndAKilledRunNeverBlocks) {
  Sim first(scratch, "first", {});
  Sim second(scratch, "second", {});
  const std::string plan = Plan("name\nA\nB\nC\n");
  WaitingBatch holder(scratch, {"batch", "--port", first.Slave(), "--plan", plan, "--report",
                                report, "--pace", "reply", "-q"});
  ASSERT_TRUE(holder.Prompting());

  const CliRun refused = Cli(scratch, {"batch", "--port", second.Slave(), "--plan", plan,
                                       "--report", report, "--pace", "reply", "--no-prompt"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find(report + " is in use by another run (process " +
                             std::to_string(holder.Pid()) + ", bleconf-cli)"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(second.Settled().empty());
  EXPECT_EQ(first.Lines(), std::vector<std::string>{"AT+NAMEA"});
  EXPECT_EQ(JsonLines(ReadFile(report)).size(), 1u);

  holder.Kill();
  const CliRun rerun = Cli(scratch, {"batch", "--port", second.Slave(), "--plan", plan, "--report",
                                     report, "--pace", "reply", "--no-prompt", "-q"});
  EXPECT_EQ(rerun.code, 0) << rerun.err;
  EXPECT_EQ(second.Lines(), (std::vector<std::string>{"AT+NAMEB", "AT+NAMEC"}));
}

// Ctrl+C during a batch: no new unit starts, the unit on the wire finishes and is recorded,
// the report stays whole, and a rerun does every row left, so each row is done once.
TEST_F(CliBatch, CtrlCEndsTheBatchAfterTheUnitOnTheWire) {
  Sim module(scratch, "module", {"--reply-delay-ms", "60"});
  const std::string plan = Plan(
      "name,mac\nA,00:00:00:00:00:01\nB,00:00:00:00:00:02\n"
      "C,00:00:00:00:00:03\nD,00:00:00:00:00:04\n"
      "E,00:00:00:00:00:05\nF,00:00:00:00:00:06\n");
  const std::vector<std::string> arguments = {
      "batch", "--port", module.Slave(), "--plan",      plan, "--report",
      report,  "--pace", "reply",        "--no-prompt", "-q"};
  const std::string errPath = scratch / "interrupted.stderr";
  ChildProcess cli(Concat(Concat({BLECONF_CLI_PATH}, arguments), {"--reply-timeout", "60000"}),
                   {ChildStream::Inherit(), ChildStream::Inherit(), ChildStream::File(errPath)});
  // Ctrl+C comes with a unit after the first on the wire, held there: its module is stopped
  // before it answers the unit's last line, and let go once the program has taken the signal
  // (it says so at once). The reply timeout is far longer than that takes.
  const std::size_t held = module.PauseMidUnit(2, 3);
  ASSERT_NE(held, 0u) << "the batch never got past its first unit";
  const std::size_t onTheWire = (held + 1) / 2;  // two lines a unit
  cli.Signal(SIGINT);
  EXPECT_TRUE(Eventually([&] { return Contains(ReadFile(errPath), "stopping"); }));
  module.Resume();
  CliRun run;
  run.code = cli.Wait().code;
  run.err = ReadFile(errPath);
  EXPECT_EQ(run.code, onTheWire < 6 ? 1 : 0) << run.err;  // 1: stopped with rows left
  const std::vector<Json> units = JsonLines(ReadFile(report));
  ASSERT_EQ(units.size(), onTheWire);  // the unit on the wire finished; no further one started
  EXPECT_EQ(ReadFile(report).back(), '\n');
  for (const Json& unit : units) EXPECT_EQ(unit["result"], "done") << unit.dump();
  EXPECT_EQ(module.Lines().size(), 2 * units.size());  // no unit was cut short

  const CliRun rerun = Cli(scratch, arguments);
  EXPECT_EQ(rerun.code, 0) << rerun.err;
  std::vector<std::string> names;
  for (const std::string& line : module.Lines()) {
    if (line.rfind("AT+NAME", 0) == 0) names.push_back(line);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AT+NAMEA", "AT+NAMEB", "AT+NAMEC", "AT+NAMED",
                                             "AT+NAMEE", "AT+NAMEF"}));
}

TEST(CliVersion, EachProgramPrintsItsVersionOnOneLine) {
  Scratch scratch;
  const std::string outPath = scratch / "out";
  for (const std::string program : {BLECONF_CLI_PATH, BLECONF_SIM_PATH}) {
    ChildProcess version(
        {program, "--version"},
        {ChildStream::Inherit(), ChildStream::File(outPath), ChildStream::Inherit()});
    EXPECT_EQ(version.Wait().code, 0) << program;
    const std::string name = program.substr(program.rfind('/') + 1);
    EXPECT_EQ(ReadFile(outPath), name + " " BLECONF_VERSION "\n");
  }
}

// Each command's --help lists the exit codes that command can end with, not the whole table:
// only set and batch send lines, only the commands on a pool can find it away or refusing.
TEST(CliHelp, EachCommandListsItsOwnExitCodes) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> says;
    std::vector<std::string> never;
  };
  const std::string sent = "0  done: every line sent";
  const std::string poolAway = "8  the identity pool cannot be reached";
  const std::vector<Case> cases = {
      {{},
       {sent, "6  unexpected reply", poolAway, "9  the identity pool refuses", "A batch exits"},
       {}},
      {{"list"},
       {"0  done: the ports are listed", "1  the system's port map"},
       {sent, "3  ", "8  "}},
      {{"set"},
       {sent, "3  the port cannot be opened", "7  the module does not stop"},
       {"8  ", "9  ", "A batch"}},
      {{"batch"}, {sent, "4  the port was lost", poolAway, "9  ", "A batch exits"}, {}},
      {{"pool", "init"}, {"0  done: the pool is made", poolAway, "9  "}, {sent, "3  ", "5  "}},
      {{"pool", "add"}, {"nothing is added", poolAway}, {sent, "3  ", "6  "}},
      {{"pool", "status"}, {poolAway, "9  "}, {sent, "1  ", "3  "}},
      {{"pool", "export"},
       {"1  standard output cannot be written", poolAway},
       {sent, "3  ", "7  "}},
      {{"pool", "resolve"}, {"not in doubt", poolAway}, {sent, "3  "}},
      {{"station", "init"}, {"0  done: the station file is written", "2  "}, {sent, "8  ", "9  "}},
      {{"station", "check"}, {"0  the station file is good", "has problems"}, {sent, "8  ", "9  "}},
      {{"serve"}, {"0  the server was stopped", poolAway}, {sent, "3  ", "6  "}},
  };
  Scratch scratch;
  for (const Case& test : cases) {
    std::vector<std::string> arguments = test.command;
    arguments.push_back("--help");
    const CliRun run = Cli(scratch, arguments);
    const std::string named = test.command.empty()
                                  ? "bleconf-cli"
                                  : arguments.front() + " " + arguments[arguments.size() - 2];
    EXPECT_EQ(run.code, 0) << named;
    const std::size_t table = run.out.find("Exit codes:\n");
    ASSERT_NE(table, std::string::npos) << named << ": " << run.out;
    const std::string codes = run.out.substr(table);
    for (const std::string& text : test.says)
      EXPECT_NE(codes.find(text), std::string::npos) << named << " lacks \"" << text << "\":\n"
                                                     << codes;
    for (const std::string& text : test.never)
      EXPECT_EQ(codes.find(text), std::string::npos) << named << " says \"" << text << "\":\n"
                                                     << codes;
  }
}

// A FIFO named as the plan is refused at once, not read: reading it would wait for a writer.
TEST_F(CliBatch, AFifoAsThePlanIsRefusedAtOnce) {
  Sim module(scratch, "module", {});
  const std::string fifo = scratch / "fifo.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string errPath = scratch / "fifo.stderr";
  ChildProcess cli({BLECONF_CLI_PATH, "batch", "--port", module.Slave(), "--plan", fifo, "--report",
                    report, "--no-prompt"},
                   {ChildStream::Null(), ChildStream::Null(), ChildStream::File(errPath)});
  const std::optional<ChildExit> ended = cli.WaitFor(std::chrono::seconds(30));
  ASSERT_TRUE(ended) << "bleconf-cli still waits on the FIFO";  // killed as the test ends
  EXPECT_EQ(ended->code, 2);
  EXPECT_EQ(ReadFile(errPath), "bleconf-cli: --plan: cannot read " + fifo +
                                   ": not a regular file (a FIFO, a device or a socket)\n");
}

}  // namespace
