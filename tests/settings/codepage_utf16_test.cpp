/*
 * Checks the conversion between CP936 bytes and UTF-16 units in both directions. A table of text
 * pairs is run through each function and compared with the other column. Separate tests pin what
 * stands in for input without a counterpart: a question mark towards CP936, U+FFFD towards UTF-16.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

struct Utf16Case {
  const char* label;
  // A std::string with its own length, because a row can hold a zero byte that would end a C
  // string.
  std::string cp936;
  std::u16string utf16;
};

// Texts that convert both ways unchanged.
const Utf16Case kBothWays[] = {
    {"empty", "", u""},
    {"ascii_with_line_break", "[default]\r\nname=x\r\n", u"[default]\r\nname=x\r\n"},
    {"chinese", "\xC0\xB6\xD1\xC0\xB9\xA4\xBE\xDF", u"蓝牙工具"},
    {"full_width_colon", "\xA3\xBA", u"："},
    {"zero_unit_kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

class Utf16BothWays : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16BothWays, Converts) {
  EXPECT_EQ(Cp936ToUtf16(GetParam().cp936), GetParam().utf16);
  EXPECT_EQ(Utf16ToCp936(GetParam().utf16), GetParam().cp936);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16BothWays, testing::ValuesIn(kBothWays),
                         [](const testing::TestParamInfo<Utf16Case>& info) {
                           return std::string(info.param.label);
                         });

TEST(Utf16ToCp936, CharacterWithoutCp936FormBecomesOneQuestionMark) {
  // The emoji is two units, a surrogate pair, yet one question mark is expected.
  EXPECT_EQ(Utf16ToCp936(u"a😀b한c"), "a?b?c");
}

TEST(Utf16ToCp936, UnpairedSurrogatesBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToCp936(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
  EXPECT_EQ(Utf16ToCp936(std::u16string{u'a', char16_t(0xDC00), u'b'}), "a?b");
  EXPECT_EQ(Utf16ToCp936(std::u16string{u'a', char16_t(0xD800)}), "a?");
}

TEST(Cp936ToUtf16, InvalidBytesBecomeReplacementCharacters) {
  // A lead byte before ASCII: the ASCII character is kept.
  EXPECT_EQ(Cp936ToUtf16("a\xFF"
                         "b\x81:"),
            u"a\uFFFDb\uFFFD:");
}

}  // namespace
