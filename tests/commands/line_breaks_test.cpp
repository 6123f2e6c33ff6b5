#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "text/cp936.h"

// The two line-break forms a text takes: LF where the tool keeps and compares lines, CR LF where
// a Windows edit control shows them. Every break of the input (LF, CR LF, a lone CR) is one
// break of the output, whatever form it came in.

namespace {

struct BreakCase {
  const char* what;
  std::string text;
  std::string lf;
  std::string crLf;
};

void PrintTo(const BreakCase& c, std::ostream* out) {
  *out << c.what;
}

class LineBreaksTest : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaksTest, EveryBreakBecomesOneLf) {
  EXPECT_EQ(ToLfLineBreaks(GetParam().text), GetParam().lf);
}

TEST_P(LineBreaksTest, EveryBreakBecomesOneCrLf) {
  EXPECT_EQ(ToCrLfLineBreaks(GetParam().text), GetParam().crLf);
}

// Converting a text already converted, either way, changes nothing more: a text shown in an edit
// control and read back keeps its lines.
TEST_P(LineBreaksTest, ConvertingAgainKeepsTheLines) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(ToCrLfLineBreaks(ToCrLfLineBreaks(text)), ToCrLfLineBreaks(text));
  EXPECT_EQ(ToLfLineBreaks(ToCrLfLineBreaks(text)), ToLfLineBreaks(text));
  EXPECT_EQ(ToCrLfLineBreaks(ToLfLineBreaks(text)), ToCrLfLineBreaks(text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineBreaksTest,
    testing::ValuesIn(std::vector<BreakCase>{
        {"empty", "", "", ""},
        {"one line", "AT+RST", "AT+RST", "AT+RST"},
        {"LF", "a\nb", "a\nb", "a\r\nb"},
        {"CR LF is one break, not two", "a\r\nb", "a\nb", "a\r\nb"},
        {"lone CR", "a\rb", "a\nb", "a\r\nb"},
        {"CR before CR LF", "a\r\r\nb", "a\n\nb", "a\r\n\r\nb"},
        {"LF CR is two breaks", "a\n\rb", "a\n\nb", "a\r\n\r\nb"},
        {"breaks at both ends", "\nab\r", "\nab\n", "\r\nab\r\n"},
        {"only breaks", "\n\r\n\r", "\n\n\n", "\r\n\r\n\r\n"},
        {"mixed in one text", "1\r\n2\n3\r4", "1\n2\n3\n4", "1\r\n2\r\n3\r\n4"},
        // 设置完成 / 请重连: double-byte characters on both sides of the break stay whole.
        {"code page 936 around a break", "\xC9\xE8\xD6\xC3\xCD\xEA\xB3\xC9\r\n\xC7\xEB\xD6\xD8",
         "\xC9\xE8\xD6\xC3\xCD\xEA\xB3\xC9\n\xC7\xEB\xD6\xD8",
         "\xC9\xE8\xD6\xC3\xCD\xEA\xB3\xC9\r\n\xC7\xEB\xD6\xD8"},
        {"zero byte kept", std::string("a\0\nb", 4), std::string("a\0\nb", 4),
         std::string("a\0\r\nb", 5)},
    }));

}  // namespace
