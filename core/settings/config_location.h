#pragma once

#include <string>

// Where config.ini may live: beside the executable (the tool's own place, used while it can
// be written) and in the user's own settings folder (used when it cannot). An empty perUser
// means that no such folder is known.
struct ConfigLocation {
  std::string besideExecutable;
  std::string perUser;
};

// GetAppPath() + "config.ini", and PerUserConfigFolder() + "config.ini".
ConfigLocation DefaultConfigLocation();
