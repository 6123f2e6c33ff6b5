#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "station/identity/unit_values.h"
#include "station/line/shift_figures.h"
#include "station/line/tile.h"
#include "station/wire/exit_codes.h"

// Whether new units may take identities: the pool (or plan) has some and can be reached.
enum class SourceStanding {
  kAvailable,
  kAway,   // the pool cannot be reached: no unit starts; results wait for it
  kEmpty,  // nothing left to give: no unit starts
};

// What the engine is to do for a slot.
struct SlotOrder {
  enum class Kind {
    kStart,      // claim the next identity and run a unit on the module seated there
    kRetrySame,  // run the unit that ended in doubt again, same identity, same module
    kPutAside,   // leave the identity of the unit in doubt to the pool's resolve
  };
  Kind kind = Kind::kStart;
  int slot = 0;

  bool operator==(const SlotOrder&) const = default;
};

// How a unit ended, as the engine saw it.
struct UnitEnd {
  bool done = false;  // every line acknowledged
  bool sent = false;  // a line went out: the module may hold the identity
  ExitCode code = ExitCode::kDone;
  std::string cause;  // one line, for the tile; empty when done
};

// The station window's rules, without a window: the slots' tiles, when a slot starts a unit, and
// the shift's figures. The engine feeds it what happens on the wire and carries out the orders
// it returns; the views show its tiles and send it the operator's presses. Nothing here waits,
// reads a clock or touches a port, so every rule is tested as a sequence of events.
//
// A module is seated when the probe is answered twice in a row on an idle slot (a module that
// answers once while it is pushed in starts nothing), and taken out when the probe goes
// unanswered several times in a row. A seated module is given one identity at most: its result
// is held until it is taken out, however long it keeps answering. Without a probe the operator
// starts a slot, which counts as a new module.
class StationModel {
 public:
  using Clock = ShiftFigures::Clock;

  struct Options {
    std::vector<int> slots;  // the slots' numbers, in the station file's order
    bool probe = true;
    int answersToSeat = 2;  // answered probes in a row that mean a module is seated
    int missesToEmpty = 3;  // unanswered probes in a row that mean it was taken out
  };
  explicit StationModel(Options options);

  // --- from the engine ---
  // The probe's answer on a slot that WantsProbe.
  std::vector<SlotOrder> Probed(int slot, bool answered);
  // A unit took its identity and its first line is about to go out.
  void UnitStarted(int slot, const UnitValues& values, int steps);
  // The unit's line `step` (from 1) is on the wire.
  void StepStarted(int slot, int step);
  // The order could not be carried out and nothing was sent (no identity to give, the port
  // did not open): the slot is as before the order.
  void UnitNotStarted(int slot);
  std::vector<SlotOrder> UnitEnded(int slot, const UnitEnd& end, Clock::time_point at);
  // The slot's adapter went away, or came back. What the tile held stays for when it is back.
  void AdapterGone(int slot);
  void AdapterBack(int slot);
  std::vector<SlotOrder> SourceChanged(SourceStanding standing);
  void IdentitiesLeft(std::optional<long> left) { identitiesLeft_ = left; }

  // --- from the operator ---
  // Without a probe: start this slot, or every slot that may start (the operator has seated a
  // new module wherever a result was shown).
  std::vector<SlotOrder> StartPressed(int slot);
  std::vector<SlotOrder> StartAllPressed();
  // Pausing a slot that is not working, or ending its pause.
  void PauseToggled(int slot);
  // On a slot in doubt.
  std::vector<SlotOrder> RetrySamePressed(int slot);
  std::vector<SlotOrder> PutAsidePressed(int slot);

  // --- what the views show, and what the engine asks ---
  const std::vector<Tile>& Tiles() const { return tiles_; }
  const Tile& TileOf(int slot) const;
  // Whether the engine should probe the slot now (about once a second).
  bool WantsProbe(int slot) const;
  // Whether a module counts as seated on the slot: it has answered the probe twice in a row, or
  // its result is held (until it is taken out).
  bool Seated(int slot) const;
  // What the operator may do on the slot now.
  bool MayStart(int slot) const;
  bool MayPause(int slot) const;
  // Slots with a unit on the wire (or about to start one): closing the window asks first.
  int Busy() const;
  SourceStanding source() const { return source_; }
  std::optional<long> identitiesLeft() const { return identitiesLeft_; }
  const ShiftFigures& figures() const { return figures_; }

 private:
  struct Slot {
    TileState held = TileState::kEmpty;  // what the tile shows when not working, paused or lost
    bool working = false;
    bool ordered = false;  // an order went to the engine and has not started or failed yet
    bool paused = false;
    bool lost = false;
    bool retrying = false;  // the unit on the wire is a retry of the same module
    int answers = 0;        // probes answered in a row
    int misses = 0;         // probes unanswered in a row
  };

  std::size_t IndexOf(int slot) const;
  void Show(std::size_t index);
  bool Idle(const Slot& slot) const;
  std::vector<SlotOrder> StartSeated();
  SlotOrder Order(SlotOrder::Kind kind, std::size_t index);
  void TakenOut(std::size_t index);

  Options options_;
  std::vector<Slot> slots_;
  std::vector<Tile> tiles_;
  SourceStanding source_ = SourceStanding::kAvailable;
  std::optional<long> identitiesLeft_;
  ShiftFigures figures_;
};
