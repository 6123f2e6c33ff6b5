#pragma once

#include <string>

#include "station/line/slot_adapters.h"
#include "station/line/tile.h"

// An adapter plugged in that is no slot of the station, as its muted tile shows it: its port's
// name, that it is no slot of this station and, when known, where it is plugged in, in grey.
struct OtherAdapterLook {
  std::string name;
  std::string notASlot;
  std::string usbLocation;  // "usb:1-1.4:1.0"; empty when unknown
  TileColour background;
  TileColour text;  // also its border
};

OtherAdapterLook PresentOtherAdapter(const OtherAdapter& adapter);
