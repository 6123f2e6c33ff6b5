// The one-line rule of the edit boxes: whatever is put into a box keeps only what comes before
// its first line break, so no box ever holds CR or LF.
#include "form/edit_box_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OneLineCase {
  std::string label;
  std::string text;       // the box's text just after the insertion
  std::size_t insertEnd;  // where the insertion ended
  std::string kept;
  std::size_t cursor;
};

void PrintTo(const OneLineCase& c, std::ostream* os) {
  *os << c.label;
}

class KeepOneLineTest : public testing::TestWithParam<OneLineCase> {};

TEST_P(KeepOneLineTest, CutsTheInsertionAtItsFirstBreak) {
  const OneLineCase& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(KeepOneLine(text, c.insertEnd), c.cursor);
  EXPECT_EQ(text, c.kept);
}

INSTANTIATE_TEST_SUITE_P(Insertions, KeepOneLineTest,
                         testing::ValuesIn(std::vector<OneLineCase>{
                             {"no break", "abFoocd", 5, "abFoocd", 5},
                             {"paste of a command after CR LF", "abFoo\r\nAT+RSTcd", 13, "abFoocd",
                              5},
                             {"lone CR", "Foo\rBar", 7, "Foo", 3},
                             {"lone LF", "Foo\nBar", 7, "Foo", 3},
                             {"break first", "\r\nFoo", 5, "", 0},
                             {"several breaks", "a\nb\rc\r\nd", 8, "a", 1},
                             {"text set whole", "X\nY", 3, "X", 1},
                             {"a break after the insertion end", "ab\ncd", 1, "abcd", 2},
                         }));

TEST(KeepOneLine, WorksOnUtf16AsTheWindowHoldsIt) {
  std::u16string text = u"蓝牙\r\nAT+RST";
  EXPECT_EQ(KeepOneLine(text, text.size()), 2u);
  EXPECT_EQ(text, u"蓝牙");
}

}  // namespace
