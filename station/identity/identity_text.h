#pragma once

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>

// A MAC or a UUID as an identity: its hexadecimal digits in upper case, so that
// "c0-22-33-44-00-01" and "C0:22:33:44:00:01" are the same module address.
inline std::string UpperHexDigits(const std::string& mac) {
  std::string digits;
  for (const char c : mac) {
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return digits;
}

// The time now in UTC with milliseconds, as the report and the pool write it:
// "2026-12-15T11:52:03.123Z". Sorted as text, these sort in time.
inline std::string UtcNow() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}
