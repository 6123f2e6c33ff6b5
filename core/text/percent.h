#pragma once

#include <optional>
#include <string>
#include <string_view>

// `text` with each %XX (two hex digits, in either case) made the byte it stands for; every
// other byte, '+' too, stays as it is. Nothing when a '%' is not followed by two hex digits:
// such a text was not made by percent-encoding, and no part of it is taken for a name.
std::optional<std::string> PercentDecoded(std::string_view text);
