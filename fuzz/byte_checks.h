#pragma once

#include <string_view>

// Checks on byte strings shared by the fuzz targets.

// Every byte value below 0x40 (controls, blank, digits and ASCII punctuation) occurs equally
// often in both texts, except `ignored`. Neither code page 936 nor UTF-8 uses these values
// inside a multi-byte character, so a conversion must carry each of them over unchanged.
bool SameLowBytes(std::string_view a, std::string_view b, int ignored = -1);

// True when `part` can be had from `whole` by deleting bytes.
bool IsSubsequence(std::string_view part, std::string_view whole);

// True when every byte is below 0x80.
bool IsAscii(std::string_view text);
