#pragma once

#include <optional>
#include <string>
#include <string_view>

// The AT command lines sent to the module: the command word, the argument, then CR LF.
// Each builder takes the text of one edit box (code page 936); no value means the text is
// refused and the caller reports it.

inline constexpr std::string_view kHostSettingLine = "AT+HOSTEN3\r\n";
inline constexpr std::string_view kResetLine = "AT+RST\r\n";

// True when a finished line carries a CR or LF before its own CR LF ending: the module would
// take it for two commands, so such a line is never sent.
bool CarriesLineBreak(std::string_view line);

// Trims (TrimText), then removes every blank, colon, full-width colon and hyphen. Works on whole
// characters, so the second byte of a double-byte character is never taken for one of them.
std::string NormaliseMac(std::string_view text);

// "AT+NAME" and the trimmed name in UTF-8; refused when the trimmed name is empty.
std::optional<std::string> NameLine(std::string_view box);
// "AT+MAC" and the normalised address; refused unless that is exactly 12 bytes.
std::optional<std::string> MacLine(std::string_view box);
// The UUID as its line carries it: trimmed, without its hyphens.
std::string UuidDigits(std::string_view box);
// "AT+IBUUID" and UuidDigits; never refused.
std::string UuidLine(std::string_view box);
// "AT+MAJOR" / "AT+MINOR" and the number as "%04X"; refused when the trimmed text is empty.
// Throws EConvertError when it is not a number.
std::optional<std::string> MajorLine(std::string_view box);
std::optional<std::string> MinorLine(std::string_view box);
