/*
 * Joins folder and file name directly, so both folder texts must end in a separator.
 */
#include "settings/config_location.h"

#include "platform/known_folders.h"

ConfigLocation DefaultConfigLocation() {
  const std::string perUserFolder = PerUserConfigFolder();
  return {GetAppPath() + "config.ini", perUserFolder.empty() ? "" : perUserFolder + "config.ini"};
}
