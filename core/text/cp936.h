#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character rules of the tool's code page 936 texts, and the line breaks of the texts it
// shows. UTF-8's rules are in text/utf8.h.

// A byte 0x81..0xFE begins a double-byte character.
bool IsCp936LeadByte(char byte);

// The length of the character at `at`: a lead byte and the byte after it form one character;
// a lead byte at the very end stands alone.
std::size_t Cp936CharLength(std::string_view text, std::size_t at);

// The offset of the last character of a non-empty text.
std::size_t Cp936LastCharOffset(std::string_view text);

// True when `text` begins with `prefix`, ASCII letters compared without regard to case. The
// second byte of a double-byte character is never a letter of its own: it compares exactly.
bool Cp936StartsWithNoCase(std::string_view text, std::string_view prefix);

// Line breaks as one-line-per-break text shows them: CR LF and a lone CR become LF.
std::string ToLfLineBreaks(std::string_view text);

// Line breaks as a Windows multi-line edit control shows them: LF, CR LF and a lone CR each
// become one CR LF.
std::string ToCrLfLineBreaks(std::string_view text);
