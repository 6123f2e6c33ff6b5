#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "text/utf8.h"

// Well-formed UTF-8 as every reader of the tool takes it (a plan, the station file, the code
// page conversions, the simulator's record): which texts pass, and how much of a broken one a
// conversion replaces at once.

namespace {

struct Utf8Case {
  const char* what;
  std::string text;
  std::size_t charLength;   // Utf8CharLength of the text's start
  std::size_t validLength;  // ValidUtf8Length of the text's start
  bool valid;               // IsValidUtf8 of the whole text
};

void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << c.what;
}

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, StartAndWholeAreReadAsTheRulesSay) {
  const Utf8Case& c = GetParam();
  if (!c.text.empty()) {
    EXPECT_EQ(Utf8CharLength(c.text), c.charLength);
    EXPECT_EQ(ValidUtf8Length(c.text), c.validLength);
  }
  EXPECT_EQ(IsValidUtf8(c.text), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    testing::Values(Utf8Case{"the empty text", "", 0, 0, true},
                    Utf8Case{"ASCII, a NUL too", std::string("A\0B", 3), 1, 1, true},
                    Utf8Case{"two bytes", "\xC3\xA9", 2, 2, true},
                    Utf8Case{"three bytes", "\xE4\xB8\xAD", 3, 3, true},
                    Utf8Case{"four bytes", "\xF0\x9F\x98\x80", 4, 4, true},
                    Utf8Case{"the smallest of three bytes, U+0800", "\xE0\xA0\x80", 3, 3, true},
                    Utf8Case{"the smallest of four bytes, U+10000", "\xF0\x90\x80\x80", 4, 4, true},
                    Utf8Case{"the largest, U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 4, true},
                    Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", 1, 0, false},
                    Utf8Case{"a lead byte above F4", "\xF5\x80\x80\x80", 1, 0, false},
                    Utf8Case{"overlong in two bytes (C0)", "\xC0\x80", 1, 0, false},
                    Utf8Case{"overlong in two bytes (C1)", "\xC1\xBF", 1, 0, false},
                    Utf8Case{"overlong in three bytes", "\xE0\x80\xAF", 1, 0, false},
                    Utf8Case{"overlong in four bytes", "\xF0\x8F\xBF\xBF", 1, 0, false},
                    Utf8Case{"the first surrogate", "\xED\xA0\x80", 1, 0, false},
                    Utf8Case{"the last surrogate", "\xED\xBF\xBF", 1, 0, false},
                    Utf8Case{"just below the surrogates, U+D7FF", "\xED\x9F\xBF", 3, 3, true},
                    Utf8Case{"just above the surrogates, U+E000", "\xEE\x80\x80", 3, 3, true},
                    Utf8Case{"two bytes cut to one", "\xC3", 1, 0, false},
                    Utf8Case{"three bytes cut to two", "\xE4\xB8", 2, 0, false},
                    Utf8Case{"four bytes cut to three", "\xF0\x9F\x98", 3, 0, false},
                    Utf8Case{"a character cut short by ASCII",
                             "\xE4\xB8"
                             "A",
                             2, 0, false},
                    Utf8Case{"a stray continuation byte", "\x80", 1, 0, false},
                    Utf8Case{"a good start, a bad end", "A\xE4\xB8\xAD\xBF", 1, 1, false},
                    Utf8Case{"FF", "\xFF", 1, 0, false}));

}  // namespace
