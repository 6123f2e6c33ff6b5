#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/trim.h"

// The tool's two trims: TrimText (what a box of the configuration window holds: every byte up
// to 32 goes) and TrimBlanks (a word or a name read from a file, a header or an argument: only
// ASCII white space goes, so that a reader can still refuse a control character). Neither takes
// anything from inside the text, nor a byte of a double-byte character.

namespace {

struct TrimCase {
  const char* what;
  std::string text;
  std::string trimText;
  std::string trimBlanks;
};

void PrintTo(const TrimCase& c, std::ostream* out) {
  *out << c.what;
}

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, OnlyTheEndsGo) {
  EXPECT_EQ(TrimText(GetParam().text), GetParam().trimText);
  EXPECT_EQ(std::string(TrimBlanks(GetParam().text)), GetParam().trimBlanks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    testing::Values(TrimCase{"the empty text", "", "", ""}, TrimCase{"all blanks", "   ", "", ""},
                    TrimCase{"all white space", " \t\r\n\v\f", "", ""},
                    TrimCase{"blanks around, one inside", "  a b  ", "a b", "a b"},
                    TrimCase{"tabs", "\ta\t", "a", "a"}, TrimCase{"a line end", "a\r\n", "a", "a"},
                    TrimCase{"a lone CR and LF", "\ra\n", "a", "a"},
                    TrimCase{"vertical tab and form feed", "\v\fa\f", "a", "a"},
                    TrimCase{"other control characters",
                             "\x01"
                             "a\x1f",
                             "a",
                             "\x01"
                             "a\x1f"},
                    TrimCase{"a NUL", std::string("\0a ", 3), "a", std::string("\0a", 2)},
                    TrimCase{"all control characters", "\x01\x02", "", "\x01\x02"},
                    TrimCase{"DEL is no control to trim", "a\x7F", "a\x7F", "a\x7F"},
                    TrimCase{"a double-byte character's second byte", " \x81\x40 ", "\x81\x40",
                             "\x81\x40"},
                    TrimCase{"the full-width blank stays",
                             "\xA1\xA1"
                             "a\xA1\xA1",
                             "\xA1\xA1"
                             "a\xA1\xA1",
                             "\xA1\xA1"
                             "a\xA1\xA1"}));

}  // namespace
