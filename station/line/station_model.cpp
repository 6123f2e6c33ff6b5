/*
 * Keeps the station's rules as a state machine: each slot has a private record and a tile, both at
 * the slot's position in the options, and Show works the tile's state out from the record. Wire
 * events and operator presses change the record and may return orders; the engine carries these
 * out and reports back, which frees the slot for another. A probed slot goes from empty through
 * enough answers to a start, then a held result, then enough misses to empty again. Nothing here
 * locks, so the caller must let in one thread at a time.
 */
#include "station/line/station_model.h"

#include <algorithm>
#include <stdexcept>

// options_ is declared before the two vectors and so is set first; they are sized from it because
// the parameter has been moved from by then.
StationModel::StationModel(Options options)
    : options_(std::move(options)), slots_(options_.slots.size()), tiles_(options_.slots.size()) {
  for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i].slot = options_.slots[i];
}

// A slot's number is not its position: with slots {3, 1}, slot 1 is at index 1. An unknown number
// throws before the caller has changed anything.
std::size_t StationModel::IndexOf(int slot) const {
  const auto found = std::find(options_.slots.begin(), options_.slots.end(), slot);
  if (found == options_.slots.end()) {
    throw std::out_of_range("no slot " + std::to_string(slot) + " in this station");
  }
  return static_cast<std::size_t>(found - options_.slots.begin());
}

const Tile& StationModel::TileOf(int slot) const {
  return tiles_[IndexOf(slot)];
}

// Must run after a change to any of these flags or to `held`. The flags cover `held` without
// overwriting it: a passed slot whose adapter goes away shows kLost, and kPass again once it is
// back.
void StationModel::Show(std::size_t index) {
  const Slot& slot = slots_[index];
  Tile& tile = tiles_[index];
  tile.heldInDoubt = slot.lost && slot.held == TileState::kInDoubt;
  if (slot.lost) {
    tile.state = TileState::kLost;
  } else if (slot.working) {
    tile.state = TileState::kWorking;
  } else if (slot.paused) {
    tile.state = TileState::kPaused;
  } else {
    tile.state = slot.held;
  }
}

bool StationModel::Idle(const Slot& slot) const {
  return !slot.working && !slot.ordered && !slot.paused && !slot.lost;
}

// A start or retry closes the slot to further orders until UnitStarted or UnitNotStarted clears
// `ordered`. Putting aside must not set it: the engine reports nothing back for that order, so the
// slot would stay taken.
SlotOrder StationModel::Order(SlotOrder::Kind kind, std::size_t index) {
  Slot& slot = slots_[index];
  if (kind != SlotOrder::Kind::kPutAside) {
    slot.ordered = true;
    slot.retrying = kind == SlotOrder::Kind::kRetrySame;
  }
  return {kind, options_.slots[index]};
}

void StationModel::TakenOut(std::size_t index) {
  slots_[index].held = TileState::kEmpty;
  Tile& tile = tiles_[index];
  tile.values = {};
  tile.cause.clear();
  tile.step = tile.steps = 0;
  Show(index);
}

std::vector<SlotOrder> StationModel::StartSeated() {
  std::vector<SlotOrder> orders;
  if (!options_.probe || source_ != SourceStanding::kAvailable) return orders;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Slot& slot = slots_[i];
    if (Idle(slot) && slot.held == TileState::kEmpty && slot.answers >= options_.answersToSeat) {
      orders.push_back(Order(SlotOrder::Kind::kStart, i));
    }
  }
  return orders;
}

// Answers and misses each reset the other's run. With the default of 2, an empty slot starts on
// the second answer in a row; a miss between two answers begins the count again. Counting goes on
// while the slot is paused or the source is away.
std::vector<SlotOrder> StationModel::Probed(int slotNumber, bool answered) {
  if (!WantsProbe(slotNumber)) return {};
  const std::size_t index = IndexOf(slotNumber);
  Slot& slot = slots_[index];
  if (!answered) {
    slot.answers = 0;
    ++slot.misses;
    if (slot.misses < options_.missesToEmpty || slot.held == TileState::kEmpty) return {};
    // Taken out: a module taken out while in doubt leaves its identity in doubt.
    const bool inDoubt = slot.held == TileState::kInDoubt;
    TakenOut(index);
    if (inDoubt) return {Order(SlotOrder::Kind::kPutAside, index)};
    return {};
  }
  slot.misses = 0;
  ++slot.answers;
  // The count may be past the threshold: after an order that could not be carried out the slot is
  // still empty, and the next answered probe orders again.
  if (!Idle(slot) || slot.held != TileState::kEmpty || slot.answers < options_.answersToSeat ||
      source_ != SourceStanding::kAvailable) {
    return {};
  }
  return {Order(SlotOrder::Kind::kStart, index)};
}

void StationModel::UnitStarted(int slotNumber, const UnitValues& values, int steps) {
  const std::size_t index = IndexOf(slotNumber);
  Slot& slot = slots_[index];
  slot.ordered = false;
  slot.working = true;
  Tile& tile = tiles_[index];
  tile.values = values;
  tile.steps = steps;
  tile.step = 0;
  tile.cause.clear();
  Show(index);
}

void StationModel::StepStarted(int slotNumber, int step) {
  tiles_[IndexOf(slotNumber)].step = step;
}

// `held` is left alone, so a retry that could not run leaves the slot in doubt, still to be
// decided.
void StationModel::UnitNotStarted(int slotNumber) {
  const std::size_t index = IndexOf(slotNumber);
  slots_[index].ordered = false;
  slots_[index].retrying = false;
  Show(index);
}

// Done is a pass, and a failure with nothing sent is a plain failure. A failure after sending is
// in doubt the first time; on a retry it counts as failed and the identity is put aside.
std::vector<SlotOrder> StationModel::UnitEnded(int slotNumber, const UnitEnd& end,
                                               Clock::time_point at) {
  const std::size_t index = IndexOf(slotNumber);
  Slot& slot = slots_[index];
  const bool retry = slot.retrying;
  slot.working = slot.retrying = false;
  // The unit's own lines answered or not: the probe counts afresh from here.
  slot.answers = slot.misses = 0;
  std::vector<SlotOrder> orders;
  ShiftFigures::Ending ending = ShiftFigures::Ending::kPass;
  if (end.done) {
    slot.held = TileState::kPass;
  } else if (!end.sent) {
    slot.held = TileState::kFail;
    ending = ShiftFigures::Ending::kFail;
  } else if (retry) {
    // The same module failed twice: it goes to the reject tray, its identity stays in doubt.
    slot.held = TileState::kFail;
    ending = ShiftFigures::Ending::kFail;
    orders.push_back(Order(SlotOrder::Kind::kPutAside, index));
  } else {
    slot.held = TileState::kInDoubt;
    ending = ShiftFigures::Ending::kInDoubt;
  }
  tiles_[index].cause = end.done ? std::string() : end.cause;
  figures_.Count(ending, end.code, !retry, at);
  Show(index);
  return orders;
}

void StationModel::AdapterGone(int slotNumber) {
  const std::size_t index = IndexOf(slotNumber);
  // What the tile held stays: the module may still be seated when the adapter comes back, and
  // is never given a second identity.
  slots_[index].lost = true;
  slots_[index].answers = slots_[index].misses = 0;
  Show(index);
}

void StationModel::AdapterBack(int slotNumber) {
  const std::size_t index = IndexOf(slotNumber);
  slots_[index].lost = false;
  slots_[index].answers = slots_[index].misses = 0;
  Show(index);
}

std::vector<SlotOrder> StationModel::SourceChanged(SourceStanding standing) {
  source_ = standing;
  return StartSeated();
}

// A slot in doubt is refused because StartPressed clears the held result, and the doubt would
// vanish undecided.
bool StationModel::MayStart(int slotNumber) const {
  const Slot& slot = slots_[IndexOf(slotNumber)];
  return !options_.probe && Idle(slot) && slot.held != TileState::kInDoubt &&
         source_ == SourceStanding::kAvailable;
}

std::vector<SlotOrder> StationModel::StartPressed(int slotNumber) {
  if (!MayStart(slotNumber)) return {};
  const std::size_t index = IndexOf(slotNumber);
  TakenOut(index);  // the operator's start means a new module
  return {Order(SlotOrder::Kind::kStart, index)};
}

std::vector<SlotOrder> StationModel::StartAllPressed() {
  std::vector<SlotOrder> orders;
  for (const int slot : options_.slots) {
    for (const SlotOrder& order : StartPressed(slot)) orders.push_back(order);
  }
  return orders;
}

bool StationModel::MayPause(int slotNumber) const {
  const Slot& slot = slots_[IndexOf(slotNumber)];
  return !slot.working && !slot.ordered && !slot.lost && slot.held != TileState::kInDoubt;
}

// Ending a pause orders nothing itself; with a probe, the next answered one can. MayPause is asked
// only for beginning a pause.
void StationModel::PauseToggled(int slotNumber) {
  const std::size_t index = IndexOf(slotNumber);
  Slot& slot = slots_[index];
  if (slot.paused) {
    slot.paused = false;
  } else if (MayPause(slotNumber)) {
    slot.paused = true;
  }
  Show(index);
}

std::vector<SlotOrder> StationModel::RetrySamePressed(int slotNumber) {
  const std::size_t index = IndexOf(slotNumber);
  const Slot& slot = slots_[index];
  if (!Idle(slot) || slot.held != TileState::kInDoubt) return {};
  return {Order(SlotOrder::Kind::kRetrySame, index)};
}

// The slot goes to kFail and not to kEmpty, so a module still seated and answering is not started
// again.
std::vector<SlotOrder> StationModel::PutAsidePressed(int slotNumber) {
  const std::size_t index = IndexOf(slotNumber);
  Slot& slot = slots_[index];
  if (!Idle(slot) || slot.held != TileState::kInDoubt) return {};
  slot.held = TileState::kFail;
  tiles_[index].cause = "put aside: its identity stays in doubt for pool resolve";
  Show(index);
  return {Order(SlotOrder::Kind::kPutAside, index)};
}

bool StationModel::WantsProbe(int slotNumber) const {
  const Slot& slot = slots_[IndexOf(slotNumber)];
  return options_.probe && !slot.lost && !slot.working && !slot.ordered;
}

bool StationModel::Seated(int slotNumber) const {
  const Slot& slot = slots_[IndexOf(slotNumber)];
  return slot.held != TileState::kEmpty || slot.answers >= options_.answersToSeat;
}

int StationModel::Busy() const {
  return static_cast<int>(std::count_if(
      slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.working || slot.ordered; }));
}
