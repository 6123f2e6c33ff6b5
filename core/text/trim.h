#pragma once

#include <string>
#include <string_view>

// The two ways the tool trims a text. Neither cuts a character: no byte of a multi-byte
// character (code page 936 or UTF-8) is below 0x40.

// `text` without the bytes of value 32 or less at either end: blanks and every control
// character. What the configuration window's boxes (and a plan's values, which stand in for
// them) hold is trimmed so before a line is made of it.
std::string TrimText(std::string_view text);

// `text` without the ASCII white space at either end: blank, tab, CR, LF, vertical tab and
// form feed. For a word or a name read from a file, a header or an argument, where any other
// control character is left in place for the reader to refuse.
std::string_view TrimBlanks(std::string_view text);
