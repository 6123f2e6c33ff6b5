#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// The rules of the window's edit boxes, for every front end.

// A box holds whatever the operator pastes, up to where the command layer refuses a line as
// too long: nothing is ever cut silently. (The largest a one-line box of the original platform
// can be set to hold.)
inline constexpr int kEditBoxCapacity = 0x7FFFFFFE;

// The boxes are one-line boxes and never hold CR or LF: text put into a box keeps only what
// comes before its first line break, as a one-line box does with a paste. `text` is the box's
// text just after an insertion that ended at `insertEnd`; the part from the first line break
// to the end of the insertion (and any later break) is removed, and the new cursor position,
// where the insertion was cut, is returned. Works on any character type (code page 936 bytes,
// UTF-16).
template <typename Char>
std::size_t KeepOneLine(std::basic_string<Char>& text, std::size_t insertEnd) {
  const Char breaks[] = {Char('\r'), Char('\n'), Char(0)};
  const std::size_t first = text.find_first_of(breaks);
  if (first == std::basic_string<Char>::npos) return insertEnd;
  const std::size_t afterLast = text.find_last_of(breaks) + 1;
  text.erase(first, std::max(std::min(insertEnd, text.size()), afterLast) - first);
  return first;
}
