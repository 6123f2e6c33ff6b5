#pragma once

#include <string>
#include <vector>

// What a command-line program gets from its console: its arguments, its output, and the
// operator's Ctrl+C.

// The program's arguments (argv[0] included) as UTF-8 texts: as given on POSIX systems; on
// Windows read afresh from the command line in UTF-16, so that any character survives.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes a console show the program's UTF-8 output as such (Windows); nothing elsewhere.
void UseUtf8Output();

// From now on the first Ctrl+C (SIGINT or SIGTERM on POSIX systems, Ctrl+C or Ctrl+Break on
// Windows) does not end the program: it writes `notice` (one line, kept by the caller) to
// standard error and makes InterruptRequested() true, for the program to end its work. A
// second one ends the program at once, as if nothing had been caught.
void CatchInterrupt(const char* notice);
bool InterruptRequested();
