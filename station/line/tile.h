#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "station/identity/unit_values.h"

// What a slot's tile shows, in the station window. Every state has a word and a symbol as well
// as a colour, so that no state is told by colour alone; both views take all three from here.
enum class TileState {
  kEmpty,    // no module seated, or one that has not answered the probe twice yet
  kWorking,  // a unit is on the wire
  kPass,     // the module took its identity; held until it is taken out
  kFail,     // the module is to go to the reject tray; held until it is taken out
  kInDoubt,  // a line went out and no good answer came: the operator decides
  kPaused,   // the operator paused the slot
  kLost,     // the slot's adapter itself is gone
};

struct TileColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  bool operator==(const TileColour&) const = default;
};

// The tile's word, as large as the tile allows ("PASS").
std::string_view WordOf(TileState state);
// A symbol beside the word (UTF-8), for whoever cannot tell the colours apart.
std::string_view SymbolOf(TileState state);
// What the operator does now, one line; empty where there is nothing to do.
std::string_view AdviceOf(TileState state);
TileColour ColourOf(TileState state);

struct Tile {
  int slot = 0;
  TileState state = TileState::kEmpty;
  // kWorking: the line on the wire, counted from 1, and the unit's number of lines.
  int step = 0;
  int steps = 0;
  // kWorking, kPass, kFail, kInDoubt: the identity being given or given.
  UnitValues values;
  // kFail, kInDoubt: why, on one line; kLost: the same, while heldInDoubt.
  std::string cause;
  // kLost: the adapter went away with the slot's module in doubt (its unit ended, or was ended
  // by the loss, after a line went out): the module may hold the identity.
  bool heldInDoubt = false;
};

// What the operator does now on this tile: its state's advice, except on a lost adapter whose
// module is in doubt, which is the first thing to know of that slot.
std::string_view AdviceOf(const Tile& tile);
