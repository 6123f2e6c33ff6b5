/*
 * Builds a muted tile's look; an empty USB location stays empty instead of becoming a bare "usb:".
 */
#include "station/view/other_adapter_look.h"

#include "station/view/colours.h"

OtherAdapterLook PresentOtherAdapter(const OtherAdapter& adapter) {
  return {adapter.name, "not a slot of this station",
          adapter.usbLocation.empty() ? std::string() : "usb:" + adapter.usbLocation,
          kOtherBackground, kOtherText};
}
