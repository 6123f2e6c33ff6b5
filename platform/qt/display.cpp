/*
 * Judges by environment variables alone, contacting no display; one set but empty counts as unset.
 */
#include "platform/qt/display.h"

#include <cstdlib>

bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}
