#pragma once

#include <string>
#include <vector>

// A running program that has a device open.
struct PortHolder {
  int pid = 0;
  std::string program;  // the program's name as the system shows it; empty when unreadable
};

// The programs that have the device at `devicePath` open, by process id, as far as the system
// shows them to this user (processes of other users are often hidden). Empty when none is
// seen or the system keeps no such table. `procRoot` is the process table's folder.
std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot = "/proc");
