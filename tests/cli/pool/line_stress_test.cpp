// A production line under stress: 8 bleconf-cli stations with 2 simulated adapters each take
// 1,000 identities from one pool while a seeded chaos loop kills a station with SIGKILL every
// few seconds and starts it again (with or without --resume); on PostgreSQL the server is also
// restarted once in the middle. At the end no identity may have reached two modules, the event
// log must account for every state change, and every done identity's lines must be in the
// record of the module on the port its last claim names.
//
// BLECONF_STRESS_SEED=N repeats a run's chaos (the seed is printed at the start).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/plan/unit_lines.h"
#include "station/pool/identity_pool.h"
#include "station/pool/pool_factory.h"
#include "tests/cli/pool/pool_audit.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator_process.h"
#include "tests/support/temp_folder.h"

#if __has_include("tests/support/postgres_server.h")
#include "tests/support/postgres_server.h"
#define BLECONF_STRESS_POSTGRES 1
#endif

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kStations = 8;
constexpr int kPortsPerStation = 2;
constexpr int kIdentities = 1000;
constexpr const char* kReplyDelayMs = "60";
// A line that moves sends a module a line every few milliseconds; one where no module has
// received anything for this long hangs, however slowly a busy machine runs it.
constexpr auto kStallLimit = std::chrono::seconds(30);
// A station started once more at the end only settles its leftovers and exits.
constexpr auto kSettleLimit = std::chrono::seconds(20);

unsigned SeedOfRun() {
  if (const char* given = std::getenv("BLECONF_STRESS_SEED")) {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

// Runs bleconf-cli to its end and gives its exit status; its output goes to `log`.
int RunCli(std::vector<std::string> arguments, const std::string& log) {
  arguments.insert(arguments.begin(), BLECONF_CLI_PATH);
  ChildProcess cli(arguments,
                   {ChildStream::Null(), ChildStream::File(log), ChildStream::File(log)});
  return cli.Wait().code;
}

// The end of a station's output, for a failure's message.
std::string Tail(const std::string& log) {
  const std::string text = ReadBytes(log);
  return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

// How many bytes the simulators have recorded so far: it grows as long as the line moves.
std::uintmax_t RecordedBytes(const std::vector<std::string>& records) {
  std::uintmax_t bytes = 0;
  for (const std::string& record : records) {
    std::error_code none;  // not written yet
    const std::uintmax_t size = std::filesystem::file_size(record, none);
    if (!none) bytes += size;
  }
  return bytes;
}

// The lines one simulator received, without their line ends.
std::set<std::string> RecordedLines(const std::string& path) {
  std::set<std::string> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    if (text.empty()) continue;
    lines.insert(nlohmann::json::parse(text).at("line").get<std::string>());
  }
  return lines;
}

// The lines bleconf-cli sends for an identity, without their line ends.
std::vector<std::string> LinesOf(const UnitValues& values) {
  std::vector<std::string> lines;
  const auto planned = LinesOfUnit(values);
  if (const auto* found = std::get_if<std::vector<UnitLine>>(&planned)) {
    for (const UnitLine& line : *found) {
      std::string bytes = line.bytes;
      while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
      lines.push_back(bytes);
    }
  }
  return lines;
}

// One station: its name, its two simulated modules, its report, and its current run.
struct Station {
  std::string name;
  std::vector<int> sims;  // indexes into the line's simulators
  std::string report;
  std::unique_ptr<ChildProcess> run;
  std::string log;  // of the current run
  int runs = 0;
  bool finished = false;  // its last run ended on its own
};

class Line {
 public:
  Line(std::string location, std::function<void()> restartServer, unsigned seed)
      : location_(std::move(location)), restartServer_(std::move(restartServer)), random_(seed) {}

  void Run() {
    FillPool();
    StartSimulators();
    for (Station& station : stations_) Start(station, false);
    Chaos();
    if (HasFatalFailure() || HasFailure()) return;
    SettleLeftovers();
    StopSimulators();
    Check();
  }

 private:
  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }
  static bool HasFailure() { return ::testing::Test::HasFailure(); }

  void FillPool() {
    ASSERT_EQ(RunCli({"pool", "init", "--pool", location_}, folder_.File("init.log")), 0)
        << ReadBytes(folder_.File("init.log"));
    ASSERT_EQ(RunCli({"pool", "add", "--pool", location_, "--count", std::to_string(kIdentities),
                      "--name-pattern", "BLE-#####", "--mac-first", "C0:22:33:44:00:00"},
                     folder_.File("add.log")),
              0)
        << ReadBytes(folder_.File("add.log"));
  }

  void StartSimulators() {
    for (int i = 0; i < kStations * kPortsPerStation; ++i) {
      records_.push_back(folder_.File("sim-" + std::to_string(i) + ".jsonl"));
      sims_.push_back(std::make_unique<SimulatorProcess>(
          BLECONF_SIM_PATH,
          std::vector<std::string>{"--reply-delay-ms", kReplyDelayMs, "--record", records_.back()},
          ChildStream::Null(), ChildStream::Null()));
      ASSERT_FALSE(sims_.back()->SlavePath().empty()) << "simulator " << i << " did not start";
      simOfPort_[sims_.back()->SlavePath()] = i;
    }
    for (int s = 0; s < kStations; ++s) {
      Station station;
      station.name = "st-" + std::to_string(s + 1);
      for (int p = 0; p < kPortsPerStation; ++p) station.sims.push_back(s * kPortsPerStation + p);
      station.report = folder_.File(station.name + ".jsonl");
      stations_.push_back(std::move(station));
    }
  }

  void Start(Station& station, bool resume) {
    std::vector<std::string> arguments = {BLECONF_CLI_PATH, "batch",     "--pool",
                                          location_,        "--station", station.name};
    for (int sim : station.sims) {
      arguments.insert(arguments.end(), {"--port", sims_[sim]->SlavePath()});
    }
    arguments.insert(arguments.end(),
                     {"--pace", "reply", "--no-prompt", "--report", station.report});
    if (resume) arguments.push_back("--resume");
    station.log = folder_.File(station.name + ".run-" + std::to_string(++station.runs) + ".log");
    logs_.push_back(station.log);
    station.run = std::make_unique<ChildProcess>(
        arguments, ChildProcess::Streams{ChildStream::Null(), ChildStream::File(station.log),
                                         ChildStream::File(station.log)});
    station.finished = false;
  }

  // Reaps the stations that ended on their own; true when all have.
  bool AllFinished() {
    bool all = true;
    for (Station& station : stations_) {
      if (!station.finished && station.run) {
        if (const auto exit = station.run->WaitFor(milliseconds(0))) {
          station.finished = true;
          ++exits_[exit->signal != 0 ? "signal " + std::to_string(exit->signal)
                                     : "exit " + std::to_string(exit->code)];
        }
      }
      all = all && station.finished;
    }
    return all;
  }

  void Chaos() {
    std::uniform_int_distribution<int> pause(1000, 3000);
    std::uniform_int_distribution<int> downtime(100, 600);
    bool serverRestarted = !restartServer_;
    std::uintmax_t recorded = RecordedBytes(records_);
    Clock::time_point moved = Clock::now();  // when a module last received something
    while (!AllFinished()) {
      if (const std::uintmax_t now = RecordedBytes(records_); now != recorded) {
        recorded = now;
        moved = Clock::now();
      }
      if (Clock::now() - moved > kStallLimit) {
        std::string running;
        for (Station& station : stations_) {
          if (!station.finished) running += "\n" + station.name + ":\n" + Tail(station.log);
        }
        FAIL() << "the line stopped: no module received anything for " << kStallLimit.count()
               << " s; still running, with the end of their output:" << running;
      }
      const Clock::time_point next = Clock::now() + milliseconds(pause(random_));
      while (Clock::now() < next && !AllFinished()) std::this_thread::sleep_for(milliseconds(50));
      std::vector<Station*> running;
      for (Station& station : stations_) {
        if (!station.finished) running.push_back(&station);
      }
      if (running.empty()) break;
      if (!serverRestarted && kills_ >= 3) {
        restartServer_();
        moved = Clock::now();  // the line stood still while the test restarted the server
        serverRestarted = true;
        std::printf("[line] the pool's server restarted after %d kills\n", kills_);
      }
      Station& victim =
          *running[std::uniform_int_distribution<std::size_t>(0, running.size() - 1)(random_)];
      victim.run->Kill();
      ++kills_;
      std::this_thread::sleep_for(milliseconds(downtime(random_)));
      const bool resume = std::bernoulli_distribution(0.5)(random_);
      resumes_ += resume ? 1 : 0;
      Start(victim, resume);
    }
    if (!serverRestarted) {
      // The line ran through before the third kill: restart now so the settling runs meet it.
      restartServer_();
      std::printf("[line] the pool's server restarted after the line ran through\n");
    }
  }

  // Each station once more: nothing is free, so it settles its leftovers and exits.
  void SettleLeftovers() {
    for (Station& station : stations_) {
      Start(station, station.runs % 2 == 0);
      const auto exit = station.run->WaitFor(kSettleLimit);
      ASSERT_TRUE(exit.has_value())
          << station.name << " did not end when nothing was free; its output:\n"
          << Tail(station.log);
      ++exits_["settling run, exit " + std::to_string(exit->code)];
    }
  }

  void StopSimulators() {
    for (auto& sim : sims_) sim->Stop();
  }

  void Check() {
    std::unique_ptr<IdentityPool> pool = OpenPool(location_, false);
    const std::vector<IdentityRecord> identities = pool->Export();
    ASSERT_EQ(identities.size(), static_cast<std::size_t>(kIdentities));

    for (const std::string& problem : UnaccountedChanges(identities, pool->Events())) {
      ADD_FAILURE() << "event log: " << problem;
    }

    std::vector<std::set<std::string>> received;
    for (const std::string& record : records_) received.push_back(RecordedLines(record));

    std::map<IdentityState, int> counts;
    for (const IdentityRecord& record : identities) {
      ++counts[record.state];
      const std::vector<std::string> lines = LinesOf(record.identity.values);
      ASSERT_FALSE(lines.empty()) << "identity " << record.identity.id << " plans no line";
      // The simulators that received any line of this identity (its name or its MAC).
      std::set<int> reached;
      for (std::size_t sim = 0; sim < received.size(); ++sim) {
        for (const std::string& line : lines) {
          if (received[sim].count(line) != 0) reached.insert(static_cast<int>(sim));
        }
      }
      EXPECT_LE(reached.size(), 1u) << "identity " << record.identity.id << " (" << lines.front()
                                    << ") reached " << reached.size() << " modules";
      if (!reached.empty()) {
        EXPECT_TRUE(record.state == IdentityState::kDone || record.state == IdentityState::kInDoubt)
            << "identity " << record.identity.id << " reached a module but is "
            << StateName(record.state);
      }
      if (record.state == IdentityState::kDone) {
        ASSERT_TRUE(record.claimant.has_value()) << "done identity " << record.identity.id;
        const auto port = simOfPort_.find(record.claimant->port);
        ASSERT_NE(port, simOfPort_.end())
            << "identity " << record.identity.id << " claimed on an unknown port "
            << record.claimant->port;
        for (const std::string& line : lines) {
          EXPECT_EQ(received[port->second].count(line), 1u)
              << "done identity " << record.identity.id << ": \"" << line
              << "\" is not in the record of " << record.claimant->port;
        }
      }
    }
    EXPECT_EQ(counts[IdentityState::kFree], 0);
    EXPECT_EQ(counts[IdentityState::kClaimed], 0);
    std::printf("[line] %d kills (%d restarts with --resume); done %d, in doubt %d\n", kills_,
                resumes_, counts[IdentityState::kDone], counts[IdentityState::kInDoubt]);
    int sawPoolAway = 0;
    for (const std::string& log : logs_) {
      sawPoolAway += ReadBytes(log).find("the pool is unreachable") != std::string::npos ? 1 : 0;
    }
    std::printf("[line] %d of %zu station runs found the pool unreachable for a while\n",
                sawPoolAway, logs_.size());
    for (const auto& [how, times] : exits_) {
      std::printf("[line]   station runs ended on their own: %s x%d\n", how.c_str(), times);
    }
  }

  TempFolder folder_;
  std::string location_;
  std::function<void()> restartServer_;
  std::mt19937 random_;
  std::vector<std::unique_ptr<SimulatorProcess>> sims_;
  std::vector<std::string> records_;
  std::map<std::string, int> simOfPort_;
  std::vector<Station> stations_;
  std::map<std::string, int> exits_;
  std::vector<std::string> logs_;  // of every station run
  int kills_ = 0;
  int resumes_ = 0;
};

TEST(LineUnderStress, SqliteFile) {
  const unsigned seed = SeedOfRun();
  std::printf("[line] SQLite, seed %u (BLECONF_STRESS_SEED=%u repeats it)\n", seed, seed);
  const TempFolder folder;
  Line(folder.File("line.db"), nullptr, seed).Run();
}

#ifdef BLECONF_STRESS_POSTGRES
TEST(LineUnderStress, PostgresqlServer) {
  const unsigned seed = SeedOfRun();
  std::printf("[line] PostgreSQL, seed %u (BLECONF_STRESS_SEED=%u repeats it)\n", seed, seed);
  PostgresServer server;
  Line(
      server.NewDatabase(), [&server] { server.Restart(); }, seed)
      .Run();
}
#endif

}  // namespace
