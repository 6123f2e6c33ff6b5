/*
 * Turns a slot's tile and the presses allowed on it into texts, colours and buttons. The tile's
 * state drives nearly everything: the word, the colour, which details are listed and which buttons
 * appear.
 */
#include "station/view/tile_look.h"

#include "station/view/colours.h"

namespace {

// The detail lines of the tile, '\n' between them.
std::string DetailsOf(const Tile& tile) {
  std::string lines;
  const auto add = [&lines](std::string_view label, const std::string& value) {
    // The break goes before every line but the first, so a missing value leaves no blank line:
    // name and minor without a MAC give two lines.
    if (!lines.empty()) lines += '\n';
    lines += label;
    lines += value;
  };
  switch (tile.state) {
    case TileState::kWorking:
      add("step ", std::to_string(tile.step) + " of " + std::to_string(tile.steps));
      break;
    case TileState::kPass:
      if (tile.values.name) add("Name  ", *tile.values.name);
      if (tile.values.mac) add("MAC  ", *tile.values.mac);
      if (tile.values.minor) add("Minor  ", *tile.values.minor);
      break;
    case TileState::kFail:
    case TileState::kInDoubt:
      if (!tile.cause.empty()) add("", tile.cause);
      break;
    case TileState::kLost:
      // A lost slot shows its cause only while heldInDoubt is set.
      if (tile.heldInDoubt && !tile.cause.empty()) add("", tile.cause);
      break;
    default:
      break;
  }
  return lines;
}

}  // namespace

TileLook PresentTile(const Tile& tile, const TilePresses& presses, bool startButton) {
  TileLook look;
  look.number = std::to_string(tile.slot);
  look.word = std::string(SymbolOf(tile.state)) + ' ' + std::string(WordOf(tile.state));
  look.details = DetailsOf(tile);
  look.advice = std::string(AdviceOf(tile));
  look.background = ColourOf(tile.state);
  // Reads the background just set, so it must come after it.
  look.text = TextColourOn(look.background);
  // The station decides whether Start shows, the presses whether it is enabled.
  look.start = {startButton, presses.mayStart, kStartCaption};
  look.pause = {true, presses.mayPause,
                tile.state == TileState::kPaused ? kResumeCaption : kPauseCaption};
  // Only a unit in doubt offers the operator's two decisions.
  const bool inDoubt = tile.state == TileState::kInDoubt;
  // Always enabled, so only the shown flag keeps it from the operator in other states.
  look.retrySame = {inDoubt, true, kRetrySameCaption};
  look.putAside = {inDoubt, true, kPutAsideCaption};
  return look;
}
