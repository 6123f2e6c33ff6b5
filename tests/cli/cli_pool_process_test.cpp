// bleconf-cli with an identity pool in a SQLite file, end to end: the pool commands as an
// operator types them, and batches that take their identities from the pool against bleconf-sim
// on pseudo terminals. Each test looks at the pool afterwards through `pool export`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_harness.h"
#include "tests/support/child_process.h"

namespace {

const std::string kUuid = "fda50693-a4e2-4fb1-afcf-c6eb07647825";
const std::string kUuidDigits = "fda50693a4e24fb1afcfc6eb07647825";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs SQL on a pool file behind bleconf-cli's back, as a newer program or a faulty one would.
void PoolSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(result, SQLITE_OK) << message;
}

// The claim token an identity's last claim was made under.
std::string ClaimToken(const std::string& path, int id) {
  sqlite3* db = nullptr;
  std::string token;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* row = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT claim_token FROM identities WHERE id = ?", -1, &row,
                           nullptr) == SQLITE_OK) {
      sqlite3_bind_int(row, 1, id);
      if (sqlite3_step(row) == SQLITE_ROW && sqlite3_column_text(row, 0) != nullptr) {
        token = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
      }
    }
    sqlite3_finalize(row);
  }
  sqlite3_close(db);
  return token;
}

// Holds the pool file's write lock, as a process stuck in a transaction would, until it goes.
class WriteLock {
 public:
  explicit WriteLock(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 5000);
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteLock() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool Held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// An environment variable the programs a test starts see, while the object lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnvironment() { unsetenv(name_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
};

class PoolCli : public testing::Test {
 protected:
  void SetUp() override {
    const CliRun init = Cli(scratch, {"pool", "init", "--pool", pool});
    ASSERT_EQ(init.code, 0) << init.err;
  }

  // Adds `count` identities named U-01, U-02, ... with MACs counting from C0:22:33:44:00:01.
  void AddUnits(int count) {
    const CliRun add =
        Cli(scratch, {"pool", "add", "--pool", pool, "--count", std::to_string(count),
                      "--name-pattern", "U-##", "--mac-first", "C0:22:33:44:00:01"});
    ASSERT_EQ(add.code, 0) << add.err;
  }

  std::vector<Json> Export() {
    const CliRun run = Cli(scratch, {"pool", "export", "--pool", pool, "--format", "jsonl"});
    EXPECT_EQ(run.code, 0) << run.err;
    return JsonLines(run.out);
  }

  // Each identity's state, by name.
  std::map<std::string, std::string> States() {
    std::map<std::string, std::string> states;
    for (const Json& identity : Export()) states[identity["name"]] = identity["state"];
    return states;
  }

  Json StatusJson() {
    const CliRun run = Cli(scratch, {"pool", "status", "--pool", pool, "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    return Json::parse(run.out);
  }

  std::vector<std::string> Batch(const std::vector<std::string>& ports, const std::string& station,
                                 const std::vector<std::string>& more = {},
                                 const std::string& replyTimeoutMs = "300") {
    std::vector<std::string> arguments = {"batch", "--pool", pool, "--station", station};
    for (const std::string& port : ports) arguments = Concat(arguments, {"--port", port});
    return Concat(Concat(arguments, {"--report", report, "--pace", "reply", "--reply-timeout",
                                     replyTimeoutMs, "-q"}),
                  more);
  }

  Scratch scratch;
  std::string pool = scratch / "line7.db";
  std::string report = scratch / "st-1.jsonl";
};

TEST_F(PoolCli, TheCommandsShowWhatThePoolHolds) {
  const CliRun again = Cli(scratch, {"pool", "init", "--pool", pool});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "the pool's schema is up to date (version 5)\n");

  const std::string plan = scratch / "identities.csv";
  std::ofstream(plan) << "name,mac,uuid,major,minor\n"
                         "\"Line 7, bay 2\",C0:22:33:44:00:01,"
                      << kUuid << ",7,1\nPlain,C0:22:33:44:00:02," << kUuid << ",7,2\n";
  const CliRun add = Cli(scratch, {"pool", "add", "--pool", pool, "--plan", plan});
  ASSERT_EQ(add.code, 0) << add.err;
  EXPECT_EQ(add.out, "added 2 identities, ids 1 to 2\n");

  const std::vector<Json> identities = Export();
  ASSERT_EQ(identities.size(), 2u);
  const Json& first = identities[0];
  EXPECT_EQ(first["id"], 1);
  EXPECT_EQ(first["name"], "Line 7, bay 2");
  // Stored and exported as the module receives them: the MAC's 12 characters, the UUID's digits.
  EXPECT_EQ(first["mac"], "C02233440001");
  EXPECT_EQ(first["uuid"], kUuidDigits);
  EXPECT_EQ(first["major"], "7");
  EXPECT_EQ(first["minor"], "1");
  EXPECT_EQ(first["state"], "free");
  for (const char* never : {"station", "port", "adapter_serial", "claimed_at", "finished_at"}) {
    ASSERT_TRUE(first.contains(never)) << never;
    EXPECT_TRUE(first[never].is_null()) << never;
  }
  EXPECT_EQ(identities[1]["minor"], "2");

  const CliRun csv = Cli(scratch, {"pool", "export", "--pool", pool, "--format", "csv"});
  EXPECT_EQ(csv.code, 0) << csv.err;
  std::istringstream rows(csv.out);
  std::string header, row;
  std::getline(rows, header);
  std::getline(rows, row);
  EXPECT_EQ(header,
            "id,name,mac,uuid,major,minor,state,station,port,adapter_serial,process,claimed_at,"
            "finished_at");
  EXPECT_EQ(row, "1,\"Line 7, bay 2\",C02233440001," + kUuidDigits + ",7,1,free,,,,,,");

  const Json status = StatusJson();
  EXPECT_EQ(status["counts"],
            (Json{{"free", 2}, {"claimed", 0}, {"done", 0}, {"in_doubt", 0}, {"retired", 0}}));
  EXPECT_EQ(status["stations"], Json::array());
  const CliRun text = Cli(scratch, {"pool", "status", "--pool", pool});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "free      2\n")) << text.out;
}

// What the pool refuses, or what is not valid, exits with its code, says why, and changes
// nothing in the pool.
TEST_F(PoolCli, RefusedCommandsSayWhyAndChangeNothing) {
  AddUnits(2);
  const std::string missing = scratch / "no-such.db";
  const std::string twice = scratch / "twice.csv";
  std::ofstream(twice) << "name\nNew-1\nNew-1\n";
  const std::string taken = scratch / "taken.csv";
  std::ofstream(taken) << "name,mac\nNew-2,C0:22:33:44:00:09\nNew-3,C0:22:33:44:00:02\n";  // U-02's
  // U-02 and U-01's MAC spelled otherwise: the same identities to the module.
  const std::string respelled = scratch / "respelled.csv";
  std::ofstream(respelled) << "name\n\"U-02 \"\n";
  const std::string respelledMac = scratch / "respelled-mac.csv";
  std::ofstream(respelledMac) << "name,mac\nNew-4,c0-22-33-44-00-01\n";
  const std::string minorTwice = scratch / "minor-twice.csv";
  std::ofstream(minorTwice) << "uuid,major,minor\nfda50693a4e24fb1afcfc6eb07647825,7,16\n"
                               "FDA50693-A4E2-4FB1-AFCF-C6EB07647825,7,0x10\n";
  const std::string notes = scratch / "notes.txt";  // not a pool, nor a database
  std::ofstream(notes) << "line 7 notes\n";
  const std::string noFolder = scratch / "no-folder/line7.db";
  Sim module(scratch, "module", {});
  const struct {
    std::vector<std::string> arguments;
    int code;
    std::string says;
  } cases[] = {
      {{"pool", "status", "--pool", notes}, 9, "file is not a database"},
      {{"pool", "init", "--pool", notes}, 9, "file is not a database"},
      {{"pool", "init", "--pool", noFolder}, 8, "No such file or directory"},
      {{"pool", "add", "--pool", pool, "--count", "1", "--name-pattern", "U-##"}, 9, "U-01"},
      {{"pool", "add", "--pool", pool, "--plan", twice}, 2, "the same name as line 2"},
      {{"pool", "add", "--pool", pool, "--plan", taken}, 9, "nothing was added"},
      {{"pool", "add", "--pool", pool, "--plan", respelled}, 9, "as identity 2 (name U-02"},
      {{"pool", "add", "--pool", pool, "--plan", respelledMac}, 9, "as identity 1 (name U-01"},
      {{"pool", "add", "--pool", pool, "--plan", minorTwice}, 2, "as line 2"},
      {{"pool", "add", "--pool", pool, "--count", "1", "--mac-first", "C0:22:33"}, 2, "--mac"},
      {{"pool", "add", "--pool", pool, "--count", "2", "--ibeacon", "nonsense", "--major", "1",
        "--minor-first", "1"},
       2,
       "--ibeacon"},
      {{"pool", "resolve", "--pool", pool, "--release", "1"}, 9, "not in doubt"},
      {{"pool", "resolve", "--pool", pool, "--retire", "77"}, 9, "77 is not in the pool"},
      {{"pool", "resolve", "--pool", pool, "1"}, 2, "--release or --retire"},
      {{"pool", "export", "--pool", pool, "--format", "xml"}, 2, "--format"},
      {{"pool", "status", "--pool", missing}, 9, "pool init --pool " + missing},
      {{"pool", "add", "--pool", missing, "--count", "1", "--name-pattern", "X#"},
       9,
       "pool init --pool " + missing},
      {{"batch", "--pool", missing, "--station", "st-1", "--port", module.Slave(), "--report",
        report, "--no-prompt"},
       9,
       "pool init --pool " + missing},
      {{"batch", "--pool", pool, "--port", module.Slave(), "--report", report, "--no-prompt"},
       2,
       "--station"},
      {{"batch", "--pool", pool, "--station", "st-1", "--port", module.Slave(), "--report", report,
        "--stop-after-failures", "2"},
       2,
       "--stop-after-failures: goes with --no-prompt"},
      {{"batch", "--pool", pool, "--station", "st-1", "--port", module.Slave(), "--report", report,
        "--no-prompt", "--stop-after-failures=-1"},
       2,
       "--stop-after-failures: is a count of failed units"},
  };
  const std::vector<Json> before = Export();
  ASSERT_EQ(before.size(), 2u);
  for (const auto& c : cases) {
    const CliRun run = Cli(scratch, c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments[1] << " " << c.arguments[2] << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << c.says << "\n" << run.err;
    EXPECT_EQ(Export(), before) << c.arguments[1] << " " << c.arguments[2];
  }
  EXPECT_FALSE(std::filesystem::exists(missing));  // nothing made where no pool was
  EXPECT_EQ(ReadFile(notes), "line 7 notes\n");
  EXPECT_TRUE(module.Settled().empty());
}

// A PostgreSQL URI whose password libpq finds under a percent-encoded keyword: no command that
// opens the pool shows it, whether libpq can read the URI (no server listens on port 1) or not.
TEST(PoolCliPostgres, NoCommandShowsThePasswordOfThePoolsUri) {
  Scratch scratch;
  for (const std::string uri : {"postgresql://u@127.0.0.1:1/db?pass%77ord=topsecret",
                                "postgresql://u@127.0.0.1:1/db?pass%77ord=topsecret&nope=1"}) {
    const bool readable = !Contains(uri, "nope");
    const std::vector<std::vector<std::string>> commands = {
        {"pool", "status", "--pool", uri},
        {"pool", "export", "--pool", uri},
        {"pool", "init", "--pool", uri},
        {"serve", "--pool", uri, "--listen", "127.0.0.1:0"},
    };
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(uri + ": " + command[0] + " " + command[1]);
      const CliRun run = Cli(scratch, command);
      EXPECT_EQ(run.code, readable ? 8 : 9) << run.err;
      EXPECT_FALSE(Contains(run.out + run.err, "topsecret")) << run.out << run.err;
      EXPECT_TRUE(Contains(run.err, "postgresql://u@127.0.0.1:1/db")) << run.err;
    }
  }
}

// A pool a newer bleconf-cli made is refused at every start, with the reason, and left as it is.
TEST_F(PoolCli, APoolFromANewerProgramIsRefused) {
  AddUnits(1);
  PoolSql(pool, "UPDATE pool_schema SET version = 6");
  Sim module(scratch, "module", {});
  const std::vector<std::vector<std::string>> commands = {
      {"pool", "init", "--pool", pool},
      {"pool", "status", "--pool", pool},
      {"pool", "export", "--pool", pool},
      Batch({module.Slave()}, "st-1", {"--no-prompt"}),
  };
  for (const std::vector<std::string>& command : commands) {
    const CliRun run = Cli(scratch, command);
    EXPECT_EQ(run.code, 9) << command[0] << " " << command[1] << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err,
                         "was made by a newer bleconf-cli (schema 6; this one knows "
                         "schema 5 and older)"))
        << run.err;
  }
  EXPECT_TRUE(module.Settled().empty());
  PoolSql(pool, "UPDATE pool_schema SET version = 5");  // back to this program's, to read it
  EXPECT_EQ(States(), (std::map<std::string, std::string>{{"U-01", "free"}}));
}

// A module that falls silent mid-unit leaves its identity in doubt (exit 5), never handed out
// again: the next module gets the next identity. Done identities carry their claim.
TEST_F(PoolCli, ASilentModuleLeavesItsIdentityInDoubtAndTheNextModuleGetsTheNext) {
  AddUnits(3);
  {
    // Answers U-01's two lines and U-02's first; the operator presses Enter once, then ends.
    Sim module(scratch, "first", {"--answer-lines", "3"});
    const CliRun run = Cli(scratch, Batch({module.Slave()}, "st-1"), "\n");
    EXPECT_EQ(run.code, 5) << run.err;
    EXPECT_EQ(module.Names(), (std::vector<std::string>{"U-01", "U-02"}));
    EXPECT_TRUE(Contains(run.err, "or r and Enter to retry this module")) << run.err;
  }
  EXPECT_EQ(States(), (std::map<std::string, std::string>{
                          {"U-01", "done"}, {"U-02", "in_doubt"}, {"U-03", "free"}}));

  Sim next(scratch, "second", {});
  const CliRun run = Cli(scratch, Batch({next.Slave()}, "st-1", {"--no-prompt"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(next.Names(), std::vector<std::string>{"U-03"});

  const std::vector<Json> identities = Export();
  ASSERT_EQ(identities.size(), 3u);
  EXPECT_EQ(identities[1]["state"], "in_doubt");
  for (const Json& identity : identities) {
    EXPECT_EQ(identity["station"], "st-1");
    EXPECT_TRUE(identity["claimed_at"].is_string());
    EXPECT_TRUE(identity["finished_at"].is_string());
    EXPECT_TRUE(identity["adapter_serial"].is_null());  // a pseudo terminal has none
  }
  EXPECT_EQ(identities[2]["state"], "done");
  EXPECT_EQ(identities[2]["port"], next.Slave());

  // The report names each unit's identity and claim.
  const std::vector<Json> units = JsonLines(ReadFile(report));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1]["identity"], 2);
  EXPECT_EQ(units[1]["result"], "failed");
  EXPECT_EQ(units[2]["identity"], 3);
  EXPECT_EQ(units[2]["result"], "done");
  EXPECT_TRUE(units[2]["claim"].is_string());

  const Json station = StatusJson()["stations"].at(0);
  EXPECT_EQ(station["station"], "st-1");
  EXPECT_EQ(station["done"], 2);
  EXPECT_EQ(station["in_doubt"], 1);
  EXPECT_EQ(station["claimed"], 0);

  const CliRun released = Cli(scratch, {"pool", "resolve", "--pool", pool, "--release", "2"});
  EXPECT_EQ(released.code, 0) << released.err;
  EXPECT_EQ(States()["U-02"], "free");
}

// A port that cannot be opened sends nothing: the identity goes back to free and is the next
// one handed out.
TEST_F(PoolCli, APortThatDoesNotOpenGivesTheIdentityBack) {
  AddUnits(2);
  const CliRun failed = Cli(scratch, Batch({"/dev/null"}, "st-1", {"--no-prompt"}));
  EXPECT_EQ(failed.code, 3) << failed.err;
  const std::vector<Json> identities = Export();
  ASSERT_EQ(identities.size(), 2u);
  EXPECT_EQ(identities[0]["state"], "free");
  EXPECT_EQ(identities[0]["port"], "/dev/null");  // its last claim stays on record
  EXPECT_TRUE(identities[0]["finished_at"].is_string());
  EXPECT_TRUE(identities[1]["claimed_at"].is_null());

  Sim module(scratch, "module", {});
  const CliRun run = Cli(scratch, Batch({module.Slave()}, "st-1", {"--no-prompt"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(module.Names(), (std::vector<std::string>{"U-01", "U-02"}));
  EXPECT_EQ(States(), (std::map<std::string, std::string>{{"U-01", "done"}, {"U-02", "done"}}));
}

// The operator presses r at the prompt after a module lost its port mid-unit: the module (on
// the same port again) gets the same identity, which ends done.
TEST_F(PoolCli, RAtThePromptRetriesTheModuleWithTheSameIdentity) {
  AddUnits(2);
  const std::string link = scratch / "ttyLINE";
  auto first = std::make_unique<Sim>(
      scratch, "first", std::vector<std::string>{"--link", link, "--hangup-after-lines", "1"});
  const std::string errPath = scratch / "batch.stderr";
  ChildProcess batch(Concat({BLECONF_CLI_PATH}, Batch({link}, "st-1")),
                     {ChildStream::Pipe(), ChildStream::Null(), ChildStream::File(errPath)});
  ASSERT_TRUE(Eventually([&] { return Contains(ReadFile(errPath), "or r and Enter"); }))
      << ReadFile(errPath);
  EXPECT_EQ(States()["U-01"], "in_doubt");
  EXPECT_EQ(first->Wait(), 0);  // hung up, its link gone
  EXPECT_EQ(first->Names(), std::vector<std::string>{"U-01"});

  Sim again(scratch, "again", {"--link", link});
  const std::string keys = "r\n";
  ASSERT_EQ(write(batch.Input(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  batch.CloseInput();  // then Ctrl-D at the next prompt
  const ChildExit ended = batch.Wait();
  EXPECT_EQ(ended.code, 4) << ReadFile(errPath);  // the first try's port loss
  EXPECT_EQ(again.Names(), std::vector<std::string>{"U-01"});
  EXPECT_EQ(again.Lines().at(1), "AT+MACC02233440001");
  EXPECT_EQ(States(), (std::map<std::string, std::string>{{"U-01", "done"}, {"U-02", "free"}}));
  const std::vector<Json> units = JsonLines(ReadFile(report));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]["identity"], 1);
  EXPECT_EQ(units[1]["identity"], 1);
  EXPECT_NE(units[0]["claim"], units[1]["claim"]);  // each try is its own claim
}

// --retry-same with --no-prompt: a module that fails after a line was sent is tried once more
// with the same identity at once, then the batch goes on with the next identity.
TEST_F(PoolCli, RetrySameTriesTheSameIdentityOnceMore) {
  AddUnits(2);
  Sim module(scratch, "module", {"--silent"});
  const CliRun run = Cli(scratch, Batch({module.Slave()}, "st-1", {"--no-prompt", "--retry-same"}));
  EXPECT_EQ(run.code, 5) << run.err;
  EXPECT_EQ(module.Names(), (std::vector<std::string>{"U-01", "U-01", "U-02", "U-02"}));
  EXPECT_EQ(States(),
            (std::map<std::string, std::string>{{"U-01", "in_doubt"}, {"U-02", "in_doubt"}}));
}

// A retry whose port does not open sends nothing now, but the first try's line may have
// reached the module: the identity stays in doubt, never free.
TEST_F(PoolCli, ARetryThatCannotOpenThePortLeavesTheIdentityInDoubt) {
  AddUnits(2);
  Sim module(scratch, "module", {"--hangup-after-lines", "1"});
  const CliRun run = Cli(scratch, Batch({module.Slave()}, "st-1", {"--no-prompt", "--retry-same"}));
  EXPECT_EQ(run.code, 4) << run.err;
  EXPECT_EQ(module.Names(), std::vector<std::string>{"U-01"});
  EXPECT_EQ(States(), (std::map<std::string, std::string>{{"U-01", "in_doubt"}, {"U-02", "free"}}));
}

// Without prompts, a port whose module fails every unit stops after three identities (put in
// doubt) and says why; the port beside it does the rest of the pool. --stop-after-failures sets
// the limit.
TEST_F(PoolCli, APortWhoseModuleFailsEveryUnitStopsTakingIdentities) {
  AddUnits(40);
  {
    Sim dead(scratch, "dead", {"--silent"});
    // Slowed so that it cannot empty the pool before the dead module's third timeout.
    Sim good(scratch, "good", {"--reply-delay-ms", "30"});
    const CliRun run = Cli(scratch, Batch({dead.Slave(), good.Slave()}, "st-1", {"--no-prompt"}));
    EXPECT_EQ(run.code, 5) << run.err;  // the dead module's units: no reply
    EXPECT_EQ(dead.Names().size(), 3u) << run.err;
    EXPECT_EQ(good.Names().size(), 37u) << run.err;
    EXPECT_TRUE(Contains(run.err, dead.Slave() +
                                      ": stopped after 3 failed units in a row; the module on "
                                      "it may be faulty (the other ports go on)"))
        << run.err;
    EXPECT_FALSE(Contains(run.err, good.Slave() + ": stopped")) << run.err;
  }
  std::map<std::string, int> counts;
  for (const auto& [name, state] : States()) ++counts[state];
  EXPECT_EQ(counts, (std::map<std::string, int>{{"done", 37}, {"in_doubt", 3}}));

  const CliRun add = Cli(scratch, {"pool", "add", "--pool", pool, "--count", "4", "--name-pattern",
                                   "V-#", "--mac-first", "C0:22:33:44:01:01"});
  ASSERT_EQ(add.code, 0) << add.err;
  Sim dead(scratch, "dead-again", {"--silent"});
  const CliRun run =
      Cli(scratch, Batch({dead.Slave()}, "st-1", {"--no-prompt", "--stop-after-failures", "1"}));
  EXPECT_EQ(run.code, 5) << run.err;
  EXPECT_EQ(dead.Names(), std::vector<std::string>{"V-1"});
  EXPECT_TRUE(Contains(run.err, dead.Slave() + ": stopped after 1 failed units in a row"))
      << run.err;
  const auto states = States();
  EXPECT_EQ(states.at("V-1"), "in_doubt");
  for (const char* name : {"V-2", "V-3", "V-4"}) EXPECT_EQ(states.at(name), "free") << name;
}

// A station killed with SIGKILL mid-unit and started again on the same port: its leftover claim
// is shown and settled before anything new is claimed.
TEST_F(PoolCli, ARestartedStationSettlesWhatItHeldWhenItWasKilled) {
  const struct {
    const char* name;
    bool resume;
    const char* reported;  // the killed run's report holds this outcome of the unit; or none
    const char* state;     // U-01's state at the end
    const char* says;
    std::vector<std::string> next;  // the names the module on the port gets after the restart
  } cases[] = {
      {"shown and put in doubt", false, nullptr, "in_doubt", "now in doubt", {"U-02"}},
      {"--resume sends it again", true, nullptr, "done", "sent again on", {"U-01", "U-02"}},
      {"the report's outcome counts", false, "done", "done", "done, as the report shows", {"U-02"}},
      {"the report's failure counts",
       true,
       "failed",
       "in_doubt",
       "in_doubt, as the report shows",
       {"U-02"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch here;
    const std::string pool = here / "line7.db", report = here / "st-1.jsonl";
    const std::string link = here / "ttyLINE";
    ASSERT_EQ(Cli(here, {"pool", "init", "--pool", pool}).code, 0);
    ASSERT_EQ(
        Cli(here, {"pool", "add", "--pool", pool, "--count", "2", "--name-pattern", "U-##"}).code,
        0);
    const std::vector<std::string> batch = {"batch", "--pool", pool,    "--station",
                                            "st-1",  "--port", link,    "--report",
                                            report,  "--pace", "reply", "--no-prompt"};
    {
      Sim silent(here, "silent", {"--link", link, "--silent"});
      // Killed while it waits for a reply that never comes: far sooner than it would give up.
      ChildProcess killed(Concat(Concat({BLECONF_CLI_PATH}, batch), {"--reply-timeout", "60000"}),
                          {ChildStream::Null(), ChildStream::Null(), ChildStream::Null()});
      ASSERT_TRUE(Eventually([&] { return !silent.Lines().empty(); }));
      killed.Signal(SIGKILL);
      killed.Wait();
    }
    const std::string token = ClaimToken(pool, 1);
    ASSERT_FALSE(token.empty());
    if (c.reported != nullptr) {
      const Json unit = {{"identity", 1},
                         {"claim", token},
                         {"result", c.reported},
                         {"lines", Json::array({{{"line", "AT+NAMEU-01"}}})}};
      std::ofstream(report, std::ios::app) << unit.dump() << "\n";
    }
    Sim module(here, "module", {"--link", link});
    const std::vector<std::string> restart = Concat(batch, {"--reply-timeout", "300", "-q"});
    const CliRun run = Cli(here, c.resume ? Concat(restart, {"--resume"}) : restart);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "station st-1 holds 1 identities from an earlier run"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "identity 1 (name U-01) on " + link)) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_EQ(module.Names(), c.next);
    const std::vector<Json> identities =
        JsonLines(Cli(here, {"pool", "export", "--pool", pool, "--format", "jsonl"}).out);
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[0]["state"], c.state);
    EXPECT_EQ(identities[1]["state"], "done");
  }
}

// A station that died and will not come back keeps its claim; pool resolve decides it, but
// only once no program runs as that station.
TEST_F(PoolCli, ResolveDecidesWhatAStationThatDiedStillHolds) {
  AddUnits(2);
  const std::string link = scratch / "ttyLINE";
  Sim silent(scratch, "silent", {"--link", link, "--silent"});
  ChildProcess station(
      {BLECONF_CLI_PATH, "batch", "--pool", pool, "--station", "st-1", "--port", link, "--report",
       report, "--pace", "reply", "--reply-timeout", "60000", "--no-prompt"},
      {ChildStream::Null(), ChildStream::Null(), ChildStream::Null()});
  // It waits for a reply that never comes, far longer than this test takes, until it is killed.
  ASSERT_TRUE(Eventually([&] { return !silent.Lines().empty(); }));

  const std::vector<std::string> release = {"pool", "resolve", "--pool", pool, "--release", "1"};
  const CliRun whileRunning = Cli(scratch, release);
  EXPECT_EQ(whileRunning.code, 9) << whileRunning.err;
  EXPECT_TRUE(Contains(whileRunning.err, "station st-1 is running already")) << whileRunning.err;
  EXPECT_EQ(States()["U-01"], "claimed");

  station.Signal(SIGKILL);
  station.Wait();
  // Ending the claim writes a unit, which a pool of an older schema cannot hold: resolve asks
  // for pool init first and changes nothing.
  PoolSql(pool, "UPDATE pool_schema SET version = 3");
  const CliRun onOlderSchema = Cli(scratch, release);
  EXPECT_EQ(onOlderSchema.code, 9) << onOlderSchema.err;
  EXPECT_TRUE(Contains(onOlderSchema.err, "pool init")) << onOlderSchema.err;
  PoolSql(pool, "UPDATE pool_schema SET version = 5");
  EXPECT_EQ(States()["U-01"], "claimed");

  const CliRun afterDeath = Cli(scratch, release);
  EXPECT_EQ(afterDeath.code, 0) << afterDeath.err;
  EXPECT_EQ(States()["U-01"], "free");
  EXPECT_EQ(States()["U-02"], "free");
}

// Another process holds the pool file's write lock past the busy timeout: the pool is away. The
// unit on the wire finishes and is in the report; its result waits, no new identity is claimed
// meanwhile and the progress line says why; once the lock is gone the result arrives and the
// batch goes on, each identity sent once.
TEST_F(PoolCli, APoolThatIsAwayIsAPauseNotALoss) {
  AddUnits(3);
  const ScopedEnvironment shortBusyTimeout("BLECONF_POOL_BUSY_TIMEOUT_MS", "200");
  Sim module(scratch, "module", {"--reply-delay-ms", "150"});
  const std::string errPath = scratch / "batch.stderr";
  ChildProcess batch(
      Concat({BLECONF_CLI_PATH}, Batch({module.Slave()}, "st-1", {"--no-prompt"}, "60000")),
      {ChildStream::Null(), ChildStream::Null(), ChildStream::File(errPath)});
  // The lock is taken with a unit on the wire, held there: its module is stopped before it
  // answers the unit's last line, and let go once the lock is held. The reply timeout is far
  // longer than that takes.
  const std::size_t held = module.PauseMidUnit(2, 1);
  ASSERT_NE(held, 0u) << "no unit reached the module";
  const std::size_t onTheWire = (held + 1) / 2;  // two lines a unit
  std::vector<std::string> sent;                 // U-01 to the unit on the wire
  for (std::size_t unit = 1; unit <= onTheWire; ++unit) {
    sent.push_back("U-0" + std::to_string(unit));
  }
  {
    const WriteLock lock(pool);
    ASSERT_TRUE(lock.Held());
    module.Resume();
    ASSERT_TRUE(Eventually([&] {
      return Contains(ReadFile(errPath), "the pool is unreachable while claiming an identity");
    })) << ReadFile(errPath);
    const std::string err = ReadFile(errPath);
    EXPECT_TRUE(Contains(err, "no new identity is claimed")) << err;
    EXPECT_TRUE(Contains(err, "(1 results waiting)")) << err;
    EXPECT_EQ(module.Names(), sent);
    const std::vector<Json> units = JsonLines(ReadFile(report));
    ASSERT_EQ(units.size(), onTheWire);  // the report has the result the pool has not
    EXPECT_EQ(units.back()["result"], "done");
  }
  const ChildExit ended = batch.Wait();
  EXPECT_EQ(ended.code, 0) << ReadFile(errPath);
  EXPECT_EQ(module.Names(), (std::vector<std::string>{"U-01", "U-02", "U-03"}));
  EXPECT_EQ(States(), (std::map<std::string, std::string>{
                          {"U-01", "done"}, {"U-02", "done"}, {"U-03", "done"}}));
}

// Two stations on one pool file at once, two modules each: every identity goes to exactly one
// module, and the pool's record of who got it matches the modules'.
TEST_F(PoolCli, TwoStationsOnOnePoolNeverShareAnIdentity) {
  constexpr int kCount = 24;
  AddUnits(kCount);
  std::vector<std::unique_ptr<Sim>> sims;
  for (int i = 0; i < 4; ++i) {
    sims.push_back(std::make_unique<Sim>(scratch, "module" + std::to_string(i),
                                         std::vector<std::string>{"--reply-delay-ms", "20"}));
  }
  std::vector<std::unique_ptr<ChildProcess>> stations;
  for (int s = 0; s < 2; ++s) {
    std::vector<std::string> arguments = {
        BLECONF_CLI_PATH, "batch",
        "--pool",         pool,
        "--station",      "st-" + std::to_string(s),
        "--port",         sims[2 * s]->Slave(),
        "--port",         sims[2 * s + 1]->Slave(),
        "--report",       scratch / ("st-" + std::to_string(s) + ".jsonl"),
        "--pace",         "reply",
        "--no-prompt",    "-q"};
    stations.push_back(std::make_unique<ChildProcess>(
        arguments,
        ChildProcess::Streams{ChildStream::Null(), ChildStream::Null(), ChildStream::Null()}));
  }
  for (auto& station : stations) EXPECT_EQ(station->Wait().code, 0);

  std::map<std::string, std::string> portOf;  // name -> the port that got it
  for (const auto& sim : sims) {
    for (const std::string& name : sim->Names()) {
      EXPECT_TRUE(portOf.emplace(name, sim->Slave()).second) << name << " given twice";
    }
  }
  EXPECT_EQ(portOf.size(), static_cast<std::size_t>(kCount));
  std::set<std::string> stationsSeen;
  for (const Json& identity : Export()) {
    EXPECT_EQ(identity["state"], "done") << identity.dump();
    EXPECT_EQ(identity["port"], portOf[identity["name"]]) << identity.dump();
    stationsSeen.insert(identity["station"].get<std::string>());
  }
  EXPECT_EQ(stationsSeen, (std::set<std::string>{"st-0", "st-1"}));
}

}  // namespace
