#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/line/station_run.h"
#include "station/line/tile.h"

// What the station window says above its tiles and when it closes: every text (UTF-8) and the
// banners' colours, made once from the engine's view. A view converts these and paints them.

// The program's name, as the title of its question boxes.
inline constexpr std::string_view kProgramName = "bleconf-station";
// The failures by cause the heading names, the most frequent first.
inline constexpr std::size_t kCausesShown = 3;

// A line across the window that must not be missed: its text on its own colour, shown only
// while it holds.
struct BannerLook {
  bool shown = false;
  std::string text;
  TileColour background;
  TileColour textColour;  // black or white, whichever reads better on the background
};

struct HeadingLook {
  std::string identitiesLeft;
  std::string passed;
  std::string failed;
  std::string inDoubt;
  std::string yield;
  std::string rate;
  std::string causes;
  BannerLook poolAway;
  BannerLook poolEmpty;
  BannerLook alert;
  BannerLook closing;  // shown once the operator has closed the window
};

// The window's title: the program's and the station file's names.
std::string WindowTitle(std::string_view fileName);
// `closing`: the operator has closed the window and it waits for the units on the wire.
HeadingLook PresentHeading(const StationView& view, bool closing);

// The heading's texts one by one.
std::string YieldText(const std::optional<double>& yield);
std::string CausesText(const std::vector<std::pair<std::string, int>>& causes);
// The closing banner while `busy` units are still on the wire.
std::string ClosingText(int busy);
// The question asked when the operator closes the window with `busy` units on the wire; empty
// when none is: the window closes without asking.
std::string CloseQuestion(int busy);
