#pragma once

#include <exception>
#include <string>

// Rules of the application object that every front end shares.

// The standard error box's text for a failure: its message (the tool's own error whole, NUL
// bytes included; any other failure's what()), with a full stop added when its last character
// sorts after '.' (compared as a byte; for a double-byte character, its lead byte).
std::string ErrorBoxText(const std::exception& failure);

// The application's title from the executable's file name: cut at its first '.', every
// character after the first in lower case (`bleconf` gives "bleconf", `BLECONF.EXE` "Bleconf").
std::string ApplicationTitleFor(const std::string& executableFileName);

// The title of the running program, as a code page 936 text.
std::string ApplicationTitle();

// The address of the driver download page that the link label opens.
std::string DriverPageAddress();

// The first line the window logs: the maker's contact text, two blanks, and the build date
// as month, day and year separated by single blanks ('Jun 17 2020'). buildDate is in the
// form of __DATE__, whose day is padded with a blank ("Jun  7 2020").
std::string StartupLine(const std::string& contact, const std::string& buildDate);
