#include "station/line/tile.h"

namespace {

// The views point at string literals, so what the functions below return stays valid for the whole
// run.
struct Look {
  std::string_view word;
  std::string_view symbol;
  std::string_view advice;
  TileColour colour;
};

// One row per state, in the order of TileState.
constexpr Look kLooks[] = {
    {"EMPTY", "\xE2\x97\x8B", "seat a module", {0x9E, 0x9E, 0x9E}},             // ○ grey
    {"WORKING", "\xE2\x86\xBB", "leave it seated", {0x1E, 0x63, 0xC8}},         // ↻ blue
    {"PASS", "\xE2\x9C\x94", "take it out", {0x2E, 0x8B, 0x3A}},                // ✔ green
    {"FAIL", "\xE2\x9C\x98", "put it in the reject tray", {0xC6, 0x28, 0x28}},  // ✘ red
    {"IN DOUBT",
     "?",
     "leave it seated: retry with the same identity, or put it aside",
     {0xF0, 0xA0, 0x00}},                                                       // amber
    {"PAUSED", "\xE2\x80\x96", "", {0x5C, 0x5C, 0x8A}},                         // ‖ slate
    {"LOST", "\xE2\x9A\xA0", "plug the adapter in again", {0x30, 0x30, 0x30}},  // ⚠ near black
};

const Look& LookOf(TileState state) {
  // Not range-checked: kWorking is 1 and gives the second row, "WORKING"; a value past kLost would
  // read beyond the table.
  return kLooks[static_cast<int>(state)];
}

}  // namespace

std::string_view WordOf(TileState state) {
  return LookOf(state).word;
}

std::string_view SymbolOf(TileState state) {
  return LookOf(state).symbol;
}

std::string_view AdviceOf(TileState state) {
  return LookOf(state).advice;
}

TileColour ColourOf(TileState state) {
  return LookOf(state).colour;
}

std::string_view AdviceOf(const Tile& tile) {
  if (tile.state == TileState::kLost && tile.heldInDoubt) {
    return "the module on it is in doubt: put it aside";
  }
  return AdviceOf(tile.state);
}
