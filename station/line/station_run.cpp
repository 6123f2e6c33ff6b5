/*
 * Runs the station's rules against real ports. Each slot has a thread that owns its link and does
 * all its port work: it waits for orders or the next look, probes, and carries units through the
 * source and the report. A further thread watches the adapters and the source. They meet in the
 * model, the order queues and the adapter list, all under one mutex, which is released before port
 * work, calls to the source, log lines and the `changed` callback. What the model answers to an
 * event is queued by Dispatch, and the slot's own thread picks it up.
 */
#include "station/line/station_run.h"

#include <algorithm>
#include <stdexcept>

#include "platform/serial_device.h"
#include "station/batch/source_unit.h"
#include "station/wire/event_output.h"
#include "station/wire/port_link.h"
#include "text/tool_error.h"

namespace {

// How long the probe waits for its answer: a present module answers within a few
// milliseconds, and an absent one must not hold up the slot's next probe.
constexpr int kProbeReplyMs = 300;

std::vector<int> SlotNumbers(const std::vector<RunSlot>& slots) {
  std::vector<int> numbers;
  for (const RunSlot& slot : slots) numbers.push_back(slot.number);
  return numbers;
}

// How each slot's adapter is looked for: as the station file names its port, else at its device.
std::vector<std::string> SlotPorts(const std::vector<RunSlot>& slots) {
  std::vector<std::string> named;
  for (const RunSlot& slot : slots) {
    named.push_back(slot.named.empty() ? slot.port.devicePath : slot.named);
  }
  return named;
}

// The log's line for the source's standing, as it changed from `was`.
std::string StandingText(SourceStanding was, SourceStanding now) {
  switch (now) {
    case SourceStanding::kAway:
      return "the pool cannot be reached: no unit starts; results wait for it";
    case SourceStanding::kEmpty:
      return "no identity is left to give: no unit starts";
    case SourceStanding::kAvailable:
      break;
  }
  return was == SourceStanding::kAway ? "the pool is back" : "there are identities to give again";
}

}  // namespace

// What one slot's thread keeps between its orders.
struct StationRun::SlotWork {
  explicit SlotWork(const ResolvedPort& at)
      : port(at), link(std::make_unique<PortLink>(at.devicePath)) {}

  ResolvedPort port;  // where the slot's adapter is now
  std::unique_ptr<PortLink> link;
  EventPrinter quiet{OutputMode::kQuiet};
  std::optional<BatchUnit> last;  // the slot's last unit, for a retry of the same module
  bool first = true;              // no unit has run on the slot yet
  bool lost = false;              // the adapter was not there at the last look
};

// The model is built from setup_, which is declared earlier and already holds the moved-in value.
// A slot with no device path starts with no adapter, so its thread's first look reports it gone
// unless the watching thread has found it by then.
StationRun::StationRun(StationRunSetup setup, UnitSource& source, ReportFile& report,
                       std::function<void()> changed, LogFile* log)
    : setup_(std::move(setup)),
      source_(source),
      report_(report),
      changed_(std::move(changed)),
      log_(log),
      model_({SlotNumbers(setup_.slots), setup_.probe.has_value()}),
      orders_(setup_.slots.size()) {
  // Until the first look, each slot's adapter is where the station found it when it opened.
  for (const RunSlot& slot : setup_.slots) {
    adapters_.push_back(slot.port.devicePath.empty() ? std::nullopt
                                                     : std::optional<ResolvedPort>(slot.port));
  }
}

StationRun::~StationRun() {
  Finish();
}

void StationRun::Start() {
  std::string slots;
  for (const RunSlot& slot : setup_.slots) {
    slots += (slots.empty() ? " " : ", ") + std::to_string(slot.number) + " at " +
             (slot.named.empty() ? slot.port.devicePath : slot.named);
  }
  Log("the station starts: slot" + std::string(setup_.slots.size() == 1 ? "" : "s") + slots +
      (setup_.probe ? "; a probe finds the modules" : "; the operator starts each slot"));
  CountLeft();
  for (std::size_t i = 0; i < setup_.slots.size(); ++i) {
    threads_.emplace_back(&StationRun::SlotLoop, this, i);
  }
  threads_.emplace_back(&StationRun::WatchLoop, this);
}

std::size_t StationRun::IndexOf(int slot) const {
  for (std::size_t i = 0; i < setup_.slots.size(); ++i) {
    if (setup_.slots[i].number == slot) return i;
  }
  throw std::out_of_range("no slot " + std::to_string(slot) + " in this station");
}

// All slot threads wait on the one condition variable, so all are woken; waking a single one could
// pick a thread whose queue is empty.
void StationRun::Dispatch(const std::vector<SlotOrder>& orders) {
  for (const SlotOrder& order : orders) orders_[IndexOf(order.slot)].push_back(order);
  if (!orders.empty()) wake_.notify_all();
}

void StationRun::Changed() {
  if (changed_) changed_();
}

void StationRun::Log(const std::string& line) {
  if (log_ != nullptr) log_->Write(line);
}

void StationRun::LogSlot(std::size_t index, const std::string& text) {
  Log("slot " + std::to_string(setup_.slots[index].number) + ": " + text);
}

// Changed() is called after the lock's block ends, here and in the other presses: a callback that
// reads View() on the same thread would otherwise wait for a mutex its own thread holds.
void StationRun::PressStart(int slot) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    Dispatch(model_.StartPressed(slot));
  }
  Changed();
}

void StationRun::PressStartAll() {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    Dispatch(model_.StartAllPressed());
  }
  Changed();
}

void StationRun::TogglePause(int slot) {
  {
    std::lock_guard lock(mutex_);
    model_.PauseToggled(slot);
  }
  Changed();
}

void StationRun::RetrySame(int slot) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    Dispatch(model_.RetrySamePressed(slot));
  }
  Changed();
}

// Allowed while the station finishes, since putting aside starts no unit.
void StationRun::PutAside(int slot) {
  {
    std::lock_guard lock(mutex_);
    Dispatch(model_.PutAsidePressed(slot));
  }
  Changed();
}

// Tiles, presses and figures are copied under one lock, so they agree with each other. Trouble
// with the report takes the banner before trouble with the log.
StationView StationRun::View() const {
  std::lock_guard lock(mutex_);
  const ShiftFigures& figures = model_.figures();
  StationView view;
  view.tiles = model_.Tiles();
  for (const Tile& tile : view.tiles) {
    view.presses.push_back({model_.MayStart(tile.slot), model_.MayPause(tile.slot)});
  }
  view.source = model_.source();
  view.identitiesLeft = model_.identitiesLeft();
  view.passed = figures.passed();
  view.failed = figures.failed();
  view.inDoubt = figures.inDoubt();
  view.firstPassYield = figures.FirstPassYield();
  view.unitsPerHour = figures.UnitsPerHour(Clock::now());
  view.failuresByCause = figures.FailuresByCause();
  view.busy = model_.Busy();
  view.alert = alert_;
  if (view.alert.empty() && log_ != nullptr) {
    if (const std::string trouble = log_->Trouble(); !trouble.empty()) {
      view.alert = trouble + ": the station goes on without it; tell the engineer";
    }
  }
  view.otherAdapters = others_;
  return view;
}

// The order matters: finishing_ is set under the lock so that no waiting thread misses it, the
// threads are joined, and only then is the source closed, because units still running use it. A
// later call returns the stored code, so the destructor may follow an explicit Finish(). It must
// not be called from a thread of the station, as through `changed`: that thread would join itself.
ExitCode StationRun::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return *finished_;
    finishing_ = true;
  }
  source_.Stop();
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  const ExitCode owed = source_.Close();
  std::string figures;
  {
    std::lock_guard lock(mutex_);
    finished_ = owed;
    const ShiftFigures& shift = model_.figures();
    figures = std::to_string(shift.passed()) + " passed, " + std::to_string(shift.failed()) +
              " failed, " + std::to_string(shift.inDoubt()) + " in doubt";
  }
  Log("the station ends: " + figures +
      (owed == ExitCode::kDone ? ""
                               : "; its source ends with exit code " + std::to_string(ToInt(owed)) +
                                     " (units left to do, or results the pool has not taken)"));
  return owed;
}

// Sleeps until an order comes, the station finishes or the next look is due; the first is due at
// once. An order goes before a look, so a unit and a probe never share the link at the same time.
void StationRun::SlotLoop(std::size_t index) {
  SlotWork work(setup_.slots[index].port);
  const int slot = setup_.slots[index].number;
  Clock::time_point nextLook = Clock::now();
  for (;;) {
    std::optional<SlotOrder> order;
    bool probe = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, nextLook, [&] { return finishing_ || !orders_[index].empty(); });
      // Orders already given are carried out, except new units once the station finishes.
      while (!orders_[index].empty() && !order) {
        order = orders_[index].front();
        orders_[index].pop_front();
        // The model is told of each dropped order, or the slot would go on counting as busy.
        if (finishing_ && order->kind != SlotOrder::Kind::kPutAside) {
          model_.UnitNotStarted(slot);
          order.reset();
        }
      }
      // Leaves only with the queue empty, so an order to put aside that was given before the end
      // is still carried out.
      if (!order && finishing_) break;
      if (!order && Clock::now() >= nextLook) {
        // Counted from now and not from the time that was due: with a look every 1000 ms, a unit
        // lasting 5 s is followed by one look, not by five in a row.
        nextLook = Clock::now() + setup_.probeEvery;
        probe = model_.WantsProbe(slot);
      } else if (!order) {
        continue;
      }
    }
    if (order) {
      Carry(index, *order, work);
      continue;
    }
    CheckSource();
    LookForAdapter(index, work);
    if (!probe || work.lost) continue;
    const bool answered = Probe(work);
    bool seatedBefore = false, seatedNow = false;
    {
      std::lock_guard lock(mutex_);
      // The probe was sent without the lock, and the station may have begun to finish meanwhile;
      // its answer must then order no unit.
      if (finishing_) continue;
      seatedBefore = model_.Seated(slot);
      Dispatch(model_.Probed(slot, answered));
      seatedNow = model_.Seated(slot);
    }
    // The probe's news, not each probe: a module found seated, or taken out.
    if (seatedNow != seatedBefore) {
      LogSlot(index, seatedNow ? "a module is seated (it answers the probe)"
                               : "the module is taken out (the probe goes unanswered)");
    }
    Changed();
  }
  work.link->Close();
}

// Looks once straight away, then after each pause of probeEvery. The wait ends early, and the
// thread with it, when the station finishes.
void StationRun::WatchLoop() {
  for (bool first = true;; first = false) {
    if (!first) {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, setup_.probeEvery, [&] { return finishing_; })) return;
    }
    LookAtAdapters();
    bool empty = false;
    {
      std::lock_guard lock(mutex_);
      empty = model_.source() == SourceStanding::kEmpty;
    }
    // An empty pool may be given more identities: asking how many are left sees them.
    if (empty) CountLeft();
    CheckSource();
  }
}

// The ports are read without the lock and the result swapped in under it. No slot is told here:
// each thread compares the new place with its own link at its next look.
void StationRun::LookAtAdapters() {
  const std::vector<PortDetails> ports = ReadPortDetails(setup_.system);
  std::vector<PortDetails> listed;
  try {
    for (ListedPort& adapter : ListPortsAmong(setup_.system, false, ports)) {
      listed.push_back(std::move(adapter.details));
    }
  } catch (const ToolError&) {
    // The port map cannot be read now: no adapter is shown as another, the slots are found as
    // the ports show them.
  }
  AdaptersNow now = FindAdapters(SlotPorts(setup_.slots), ports, listed);
  bool othersChanged = false;
  {
    std::lock_guard lock(mutex_);
    adapters_ = std::move(now.slots);
    othersChanged = others_ != now.others;
    others_ = std::move(now.others);
  }
  if (othersChanged) Changed();
}

// Called by all the threads, so the old standing is compared and replaced under one lock: of
// several that see the same change, one dispatches and logs it. Reachability is asked first, so a
// pool that is away counts as away whatever it may have left. Slots with a module already seated
// can start as soon as the source is available.
void StationRun::CheckSource() {
  const SourceStanding standing = !source_.Reachable()    ? SourceStanding::kAway
                                  : source_.MayHaveMore() ? SourceStanding::kAvailable
                                                          : SourceStanding::kEmpty;
  SourceStanding was = standing;
  {
    std::lock_guard lock(mutex_);
    was = model_.source();
    if (was == standing || finishing_) return;
    Dispatch(model_.SourceChanged(standing));
  }
  Log(StandingText(was, standing));
  Changed();
}

// The source is asked before the lock is taken, so that View() does not wait for its reply.
void StationRun::CountLeft() {
  const std::optional<long> left = source_.Left();
  std::lock_guard lock(mutex_);
  model_.IdentitiesLeft(left);
}

// Runs on the slot's thread, the only one that uses `work`, so replacing the link cannot disturb a
// unit.
void StationRun::LookForAdapter(std::size_t index, SlotWork& work) {
  std::optional<ResolvedPort> now;
  {
    std::lock_guard lock(mutex_);
    now = adapters_[index];
  }
  const bool moved = now && now->devicePath != work.port.devicePath;
  if (moved) {
    // The adapter is back on another port (the system numbered it anew): the slot follows it.
    work.link = std::make_unique<PortLink>(now->devicePath);
    work.port = std::move(*now);
  }
  // Moving the port out above leaves the optional engaged, so this still says whether an adapter
  // was found.
  const bool present = now.has_value();
  if (present != work.lost) {  // as it was, unless it moved between two looks
    if (moved) LogSlot(index, "its adapter is at " + work.port.devicePath + " now");
    return;
  }
  work.lost = !present;
  if (work.lost) work.link->Close();
  const RunSlot& named = setup_.slots[index];
  LogSlot(index, work.lost
                     ? "its adapter " +
                           (named.named.empty() ? named.port.devicePath : named.named) + " is gone"
                     : "its adapter is back, at " + work.port.devicePath);
  {
    std::lock_guard lock(mutex_);
    if (work.lost) {
      model_.AdapterGone(setup_.slots[index].number);
    } else {
      model_.AdapterBack(setup_.slots[index].number);
    }
  }
  Changed();
}

// Needs setup_.probe to be set, which holds because WantsProbe is true only for a station with a
// probe. A port that does not open, a failed send, a late reply and a reply without the expected
// text all count as no answer. The link stays open between probes unless it fails.
bool StationRun::Probe(SlotWork& work) {
  PortLink& link = *work.link;
  // Open() returns the reason when it fails, so a value here means the port did not open.
  if (!link.IsOpen() && link.Open()) return false;
  if (!link.Send(setup_.probe->line + "\r\n")) {
    link.Close();
    return false;
  }
  std::string reply;
  const PortLink::Read read = link.ReadReply(kProbeReplyMs, reply);
  if (read == PortLink::Read::kLost) link.Close();
  return read == PortLink::Read::kReply && std::regex_search(reply, setup_.probe->expect);
}

// A start or retry ends either in UnitNotStarted or in RunUnit, which reports the start and the
// end; one of them must happen for the model to free the slot.
void StationRun::Carry(std::size_t index, const SlotOrder& order, SlotWork& work) {
  const int slot = setup_.slots[index].number;
  const ResolvedPort& port = work.port;
  std::optional<BatchUnit> unit;
  switch (order.kind) {
    case SlotOrder::Kind::kPutAside:
      // The source has the identity in doubt already; the slot forgets it.
      work.last.reset();
      return;
    case SlotOrder::Kind::kRetrySame:
      // With no unit kept there is nothing to run again, and the order ends as not started.
      if (work.last) unit = source_.Again(port, *work.last);
      break;
    case SlotOrder::Kind::kStart: {
      // Nothing is claimed for a port that does not open.
      const std::optional<std::string> notOpened =
          work.link->IsOpen() ? std::nullopt : work.link->Open();
      if (notOpened) {
        LogSlot(index, port.label + ": " + *notOpened + "; no identity is claimed");
      } else {
        unit = source_.Next(port);
      }
      break;
    }
  }
  if (!unit) {
    {
      std::lock_guard lock(mutex_);
      model_.UnitNotStarted(slot);
    }

    CountLeft();
    CheckSource();
    Changed();
    return;
  }
  RunUnit(index, std::move(*unit), work);
}

// Must be called without mutex_, which is taken here several times and again by `watch` for each
// line sent.
void StationRun::RunUnit(std::size_t index, BatchUnit unit, SlotWork& work) {
  const int slot = setup_.slots[index].number;
  {
    std::lock_guard lock(mutex_);
    model_.UnitStarted(slot, unit.row.values, static_cast<int>(unit.row.lines.size()));
  }
  Changed();
  const int quietBeforeMs = work.first && setup_.resumed
                                ? std::max(PortLink::kReplyGapMs, setup_.pacing.replyTimeoutMs)
                                : PortLink::kReplyGapMs;
  work.first = false;
  const auto watch = [&](const UnitEvent& event) {
    if (event.kind != UnitEvent::Kind::kSent) return;
    {
      std::lock_guard lock(mutex_);
      model_.StepStarted(slot, event.line);
    }
    Changed();
  };
  // The unit is moved into the run below, so the copy for a retry and the name for the log are
  // taken first.
  BatchUnit kept = unit;
  const std::string name = UnitName(unit);
  SourceUnitEnd end = RunSourceUnit(work.port, *work.link, std::move(unit), quietBeforeMs,
                                    setup_.pacing, source_, work.quiet, report_, watch);
  // Counted before the end is shown, and shown with it: the heading never counts the unit
  // with the identities left as they were while it ran.
  const std::optional<long> left = source_.Left();
  UnitEnd ended;
  int done = 0, failed = 0;
  if (end.result) {
    ended = {end.result->code == ExitCode::kDone, end.result->sent, end.result->code,
             end.result->failure};
    work.last = std::move(kept);
  } else {
    // With neither `done` nor `sent` set, the model shows a failure and not a doubt: the module
    // received nothing.
    ended = {false, false, ExitCode::kOpenFailed, end.notOpened};
  }
  {
    std::lock_guard lock(mutex_);
    if (end.notRecorded) {
      alert_ = "the report cannot be written (" + *end.notRecorded +
               "): units are not on record; call the engineer";
    }
    // A failed retry returns an order to put aside, which is queued for this same thread and taken
    // once RunUnit has returned.
    Dispatch(model_.UnitEnded(slot, ended, Clock::now()));
    model_.IdentitiesLeft(left);
    done = model_.figures().passed();
    // The log's line has two counts, so units in doubt go with the failures: 5 passed, 1 failed
    // and 2 in doubt are given as 5 and 3.
    failed = model_.figures().failed() + model_.figures().inDoubt();
  }
  // As bleconf-cli batch says it, with the station's counts.
  LogSlot(index, end.result ? UnitEndLine(work.port, name, end, done, failed, source_)
                            : work.port.label + ": " + end.notOpened + "; " + name +
                                  " goes back to be done");
  CheckSource();
  Changed();
}
