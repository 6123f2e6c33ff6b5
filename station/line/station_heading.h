#pragma once

#include <string>

// What a station window says of itself above its tiles, and how it behaves: plain data that the
// program composing the station fills from the station file, the same for every view.
struct StationHeading {
  std::string fileName;  // the station file's name, as the window's title ("line7.station")
  std::string source;    // where identities come from, e.g. "pool line7.db, station st-03"
  // Whether modules are found by a probe line; without one the operator starts each slot (a
  // Start button per tile, digit keys 1-9 for a slot, Space for every slot).
  bool probe = true;
  // Whether a pass and a failure are also heard.
  bool sounds = true;
};
