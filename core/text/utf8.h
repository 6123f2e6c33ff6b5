#pragma once

#include <cstddef>
#include <string_view>

// Well-formed UTF-8, read the one way for every text the tool takes in: no stray continuation
// bytes, no overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF, and no
// character cut short.

// The length of the UTF-8 character at the start of a non-empty `rest` when it is well formed,
// else the length of its longest valid beginning (at least one byte): the piece that a
// conversion replaces by one replacement character.
std::size_t Utf8CharLength(std::string_view rest);

// The length of the well-formed UTF-8 character at the start of a non-empty `rest` (1 for
// ASCII), or 0 when none starts there.
std::size_t ValidUtf8Length(std::string_view rest);

// True when all of `text` is well-formed UTF-8 (the empty text too).
bool IsValidUtf8(std::string_view text);
