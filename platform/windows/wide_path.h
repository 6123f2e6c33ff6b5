#pragma once

#include <string>
#include <string_view>

// Paths and names are UTF-8 in the program on every system; the system's wide (*W) functions
// take and give UTF-16. These two turn one into the other. A piece of invalid UTF-8 becomes
// U+FFFD (so a broken path names no existing file), as does an unpaired surrogate the system
// gives.

// The UTF-8 text in UTF-16, for a wide function of the system.
std::wstring Wide(std::string_view utf8);
// The system's UTF-16 text in UTF-8.
std::string Utf8(std::wstring_view wide);
