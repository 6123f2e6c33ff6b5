#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "station/batch/unit_source.h"
#include "station/line/log_file.h"
#include "station/line/slot_adapters.h"
#include "station/line/station_model.h"
#include "station/report/report_file.h"
#include "station/wire/exit_codes.h"
#include "station/wire/port_catalog.h"
#include "station/wire/unit_runner.h"

// The presence probe as the engine sends it: a line (without its line end) and what a good
// answer holds.
struct ProbeRule {
  std::string line = "AT";
  std::regex expect{"OK"};
};

// One slot of a running station: its number, the port of its adapter at the start, and the
// port as the station file names it ("usb:1-1.2:1.0-port0", "COM5"), by which the station looks
// for its adapter again while it runs. A slot that names none is looked for at its device.
struct RunSlot {
  int number = 0;
  ResolvedPort port;
  std::string named;
};

struct StationRunSetup {
  std::vector<RunSlot> slots;
  PacingOptions pacing;
  std::optional<ProbeRule> probe;  // none: the operator starts each slot
  // The report already held units: a killed run's module may still answer, so each slot's first
  // unit waits for a whole reply timeout of quiet, as a resumed batch does.
  bool resumed = false;
  // How often an idle slot is probed, and the adapters looked for.
  std::chrono::milliseconds probeEvery{1000};
  // Where the system's serial ports are found.
  SystemPaths system;
};

// What the operator may press on a slot now, by the station's rules (StationModel::MayStart,
// MayPause), so that a view enables its buttons without rules of its own.
struct TilePresses {
  bool mayStart = false;
  bool mayPause = false;

  bool operator==(const TilePresses&) const = default;
};

// What the window shows, taken at one moment.
struct StationView {
  std::vector<Tile> tiles;
  std::vector<TilePresses> presses;  // one per tile, in the same order
  SourceStanding source = SourceStanding::kAvailable;
  std::optional<long> identitiesLeft;
  int passed = 0;
  int failed = 0;
  int inDoubt = 0;
  std::optional<double> firstPassYield;
  double unitsPerHour = 0;
  std::vector<std::pair<std::string, int>> failuresByCause;
  int busy = 0;  // slots with a unit on the wire or about to start one
  // The last trouble the operator must hear of (a report that cannot be written), or empty.
  std::string alert;
  // Adapters plugged in that are no slot of this station: shown muted, never used.
  std::vector<OtherAdapter> otherAdapters;
};

// What a station window may read and do: the seam between a view and the engine (a test gives a
// view a fake).
class StationControls {
 public:
  virtual ~StationControls() = default;
  virtual StationView View() const = 0;
  // The operator's presses: start a slot or every slot (without a probe), pause a slot or end
  // its pause, and decide a slot in doubt.
  virtual void PressStart(int slot) = 0;
  virtual void PressStartAll() = 0;
  virtual void TogglePause(int slot) = 0;
  virtual void RetrySame(int slot) = 0;
  virtual void PutAside(int slot) = 0;
};

// A station at work: one thread per slot probes its module, claims an identity from the source
// and runs the unit, with the same unit cycle as bleconf-cli batch (the reply rule, the report
// first, then the source); the station's rules (StationModel) decide when. One more thread looks
// at the system's adapters (a slot's adapter gone or back, adapters that are no slot's) and, while
// the source is empty, whether it has been given more. The window only
// reads View() and passes the operator's presses on: a busy or frozen window never holds up a
// unit. `changed` is called from the slots' threads after anything shown changed; it must return
// at once (a window posts the news to its own thread).
//
// `log`, when given, is told what an engineer looks for afterwards, one line each, from the
// engine's threads and never while the window could be waiting for them: the station's start
// and end, each unit's end as bleconf-cli batch prints it, a module seated or taken out, an
// adapter gone or back, the pool away or back (or empty). A log that cannot be written is said
// on the window's alert banner; the units go on.
class StationRun final : public StationControls {
 public:
  using Clock = std::chrono::steady_clock;

  StationRun(StationRunSetup setup, UnitSource& source, ReportFile& report,
             std::function<void()> changed, LogFile* log = nullptr);
  ~StationRun() override;  // Finish()
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;

  void Start();

  void PressStart(int slot) override;
  void PressStartAll() override;
  void TogglePause(int slot) override;
  void RetrySame(int slot) override;
  void PutAside(int slot) override;
  StationView View() const override;

  // No unit starts from now on; returns once every unit on the wire has ended (a line is never
  // cut) and the source has what it owes the pool, with the source's exit code.
  ExitCode Finish();

 private:
  struct SlotWork;

  void SlotLoop(std::size_t index);
  // Carries out the order on the slot's thread.
  void Carry(std::size_t index, const SlotOrder& order, SlotWork& work);
  void RunUnit(std::size_t index, BatchUnit unit, SlotWork& work);
  bool Probe(SlotWork& work);
  void LookForAdapter(std::size_t index, SlotWork& work);
  void WatchLoop();
  // Finds where the slots' adapters are now, and the other adapters.
  void LookAtAdapters();
  void CheckSource();
  // Asks the source how many identities are left, for the header.
  void CountLeft();
  // Queues the orders for their slots' threads. The caller holds mutex_.
  void Dispatch(const std::vector<SlotOrder>& orders);
  std::size_t IndexOf(int slot) const;
  void Changed();
  // A line for the log, when there is one. Never called while mutex_ is held: the window's
  // View() would wait for the disk.
  void Log(const std::string& line);
  // What the log says of slot `index`: "slot 2: " and the text.
  void LogSlot(std::size_t index, const std::string& text);

  const StationRunSetup setup_;
  UnitSource& source_;
  ReportFile& report_;
  const std::function<void()> changed_;
  LogFile* const log_;

  mutable std::mutex mutex_;  // the model and the fields below
  std::condition_variable wake_;
  StationModel model_;
  std::vector<std::deque<SlotOrder>> orders_;  // per slot, in order
  std::string alert_;
  std::vector<std::optional<ResolvedPort>> adapters_;  // per slot, as the last look found them
  std::vector<OtherAdapter> others_;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
  std::optional<ExitCode> finished_;
};
