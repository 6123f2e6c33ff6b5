#pragma once

#include <string>
#include <string_view>

#include "station/line/station_run.h"
#include "station/line/tile.h"

// A slot's tile as the operator sees it: every text (UTF-8), both colours and which buttons show,
// made once from the station's tile and what the operator may press on it. A view converts these
// and paints them; it decides nothing of its own.

// The buttons' captions; the pause button's is kResumeCaption while the slot is paused.
inline constexpr std::string_view kStartCaption = "Start";
inline constexpr std::string_view kPauseCaption = "Pause";
inline constexpr std::string_view kResumeCaption = "Resume";
inline constexpr std::string_view kRetrySameCaption = "Retry same identity";
inline constexpr std::string_view kPutAsideCaption = "Put aside";

struct ButtonLook {
  bool shown = false;
  bool enabled = false;
  std::string_view caption;

  bool operator==(const ButtonLook&) const = default;
};

struct TileLook {
  std::string number;  // the slot's number ("3")
  std::string word;    // the state's symbol and word ("✔ PASS")
  // What the operator needs to know of the unit on the slot, one item a line ('\n' between);
  // empty when there is nothing.
  std::string details;
  std::string advice;  // what the operator does now; empty where there is nothing to do
  TileColour background;
  TileColour text;  // black or white, whichever reads better on the background
  ButtonLook start;
  ButtonLook pause;
  ButtonLook retrySame;
  ButtonLook putAside;
};

// `startButton`: the station has no probe, so the operator starts the slot.
TileLook PresentTile(const Tile& tile, const TilePresses& presses, bool startButton);
