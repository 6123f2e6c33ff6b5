#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "text/percent.h"

// Percent escapes as the page's cookie and a PostgreSQL URI's parameter names are read: each %XX
// is its byte, '+' is a plus (neither is a form's text), and a broken escape makes the whole
// text unreadable rather than half read.

namespace {

struct PercentCase {
  const char* what;
  std::string text;
  std::optional<std::string> decoded;
};

void PrintTo(const PercentCase& c, std::ostream* out) {
  *out << c.what;
}

class PercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, EachEscapeIsItsByte) {
  EXPECT_EQ(PercentDecoded(GetParam().text), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentTest,
    testing::Values(PercentCase{"the empty text", "", ""},
                    PercentCase{"no escape", "abc-._~", "abc-._~"},
                    PercentCase{"upper-case hex", "%4A%2F", "J/"},
                    PercentCase{"lower-case hex", "%4a%2f", "J/"},
                    PercentCase{"a keyword spelt in escapes", "pass%77ord", "password"},
                    PercentCase{"a UTF-8 character", "%E4%B8%AD", "\xE4\xB8\xAD"},
                    PercentCase{"a percent sign and a NUL", "%25%00", std::string("%\0", 2)},
                    PercentCase{"'+' stays a plus", "a+b%2B", "a+b+"},
                    PercentCase{"an escape at the very end", "ab%41", "abA"},
                    PercentCase{"a '%' at the end", "abc%", std::nullopt},
                    PercentCase{"one digit at the end", "abc%4", std::nullopt},
                    PercentCase{"no hex digit first", "%G1", std::nullopt},
                    PercentCase{"no hex digit second", "%1G", std::nullopt},
                    PercentCase{"an escaped percent sign left raw", "%%41", std::nullopt},
                    PercentCase{"a blank for a digit", "% 1", std::nullopt}));

}  // namespace
