#pragma once

#include <string>

// Where the running program and this user's settings of the tool live. Paths are UTF-8 on
// every system, as platform/file_system.h takes them; PathAsText there turns one into the
// tool's text for a message.

// The full path of the running executable (never the working directory).
std::string ExecutablePath();
// The folder of the running executable, ending with the path separator.
std::string GetAppPath();
// The folder for this user's settings of the tool, ending with the path separator:
// $XDG_CONFIG_HOME/bleconf/ when that variable holds an absolute path, else
// $HOME/.config/bleconf/ (HOME taken from the environment, else from the user database);
// on Windows the bleconf folder in the user's roaming application data (%APPDATA%\bleconf\).
// Empty when no home folder is known. The folder may not exist yet.
std::string PerUserConfigFolder();
