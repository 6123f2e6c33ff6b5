/*
 * Checks the conversions between code page 936 and UTF-8 in both directions. Small tables pin
 * single behaviours, mostly how many replacement marks bad input yields, while two digest tests
 * cover whole ranges by folding the outputs into one hash each. The last two tests take a long
 * mixed text through both directions and run the converters from several threads at once.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ConversionCase {
  std::string label;
  std::string input;
  std::string output;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing parameter,
// where the default would dump the struct's raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.label;
}

class Cp936ToUtf8Test : public testing::TestWithParam<ConversionCase> {};
class Utf8ToCp936Test : public testing::TestWithParam<ConversionCase> {};

TEST_P(Cp936ToUtf8Test, Converts) {
  EXPECT_EQ(Cp936ToUtf8(GetParam().input), GetParam().output);
}
TEST_P(Utf8ToCp936Test, Converts) {
  EXPECT_EQ(Utf8ToCp936(GetParam().input), GetParam().output);
}

// U+FFFD in UTF-8, the mark Cp936ToUtf8 leaves for input it cannot read.
const std::string kReplacement = "\xEF\xBF\xBD";

// What follows a lead byte decides how much one mark swallows. In 81 3A the second byte is ASCII
// and survives, so "\x81:x" gives the mark and ":x"; by the same rule 81 30 81 30 gives mark, 0,
// mark, 0. AA A1 is a well-formed but unassigned pair and becomes a single mark. FF starts no
// pair, so the C0 B6 after it still reads as 蓝.
INSTANTIATE_TEST_SUITE_P(
    Texts, Cp936ToUtf8Test,
    testing::ValuesIn(std::vector<ConversionCase>{
        {"empty", "", ""},
        {"ASCII", "AT+RST\r\n", "AT+RST\r\n"},
        {"Chinese", "\xC0\xB6\xD1\xC0\xC4\xA3\xBF\xE9", "蓝牙模块"},
        {"full-width colon", "\xA3\xBA", "："},
        {"euro sign", "\x80", "€"},
        {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"byte FF",
         "a\xFF"
         "b",
         "a" + kReplacement + "b"},
        {"lead byte at the end", "ab\xC0", "ab" + kReplacement},
        {"ASCII after a lead byte is kept", "\x81:x", kReplacement + ":x"},
        {"four-byte GB18030 form", "\x81\x30\x81\x30", kReplacement + "0" + kReplacement + "0"},
        {"unassigned pair is one character",
         "\xAA\xA1"
         "a",
         kReplacement + "a"},
        {"valid text after an invalid byte", "\xFF\xC0\xB6", kReplacement + "蓝"},
    }));

// A valid character without a code gives one '?', however many bytes it has. Malformed input gives
// one per broken piece: E4 B8 is a good start cut short and counts once, whereas C0 can start
// nothing and ED cannot be followed by A0, so each byte of those forms counts alone.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8ToCp936Test,
                         testing::ValuesIn(std::vector<ConversionCase>{
                             {"empty", "", ""},
                             {"ASCII", "AT+RST\r\n", "AT+RST\r\n"},
                             {"Chinese", "蓝牙模块", "\xC0\xB6\xD1\xC0\xC4\xA3\xBF\xE9"},
                             {"full-width colon", "：", "\xA3\xBA"},
                             {"euro sign", "€", "\x80"},
                             {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
                             {"no CP936 form", "a😀b", "a?b"},
                             {"several unmappable", "😀😀", "??"},
                             {"Korean", "한", "?"},
                             {"stray continuation byte",
                              "a\x80"
                              "b",
                              "a?b"},
                             {"byte FF", "\xFF", "?"},
                             {"cut short before ASCII",
                              "\xE4\xB8"
                              "A",
                              "?A"},
                             {"cut short at the end", "A\xE4\xB8", "A?"},
                             {"overlong form", "\xC0\xAF", "??"},
                             {"surrogate", "\xED\xA0\x80", "???"},
                             {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
                         }));

// FNV-1a over the conversions of every two-byte sequence with a byte from 80 to FF first
// (each output followed by a NUL), and over those of every character of the basic plane from
// U+0080 (surrogates included, as their invalid UTF-8 forms). The constants were taken from
// the iconv build; the Windows build must give the same bytes for every text, so a table
// difference between the systems shows here.
class TableDigest {
 public:
  // The closing zero marks where an output ends; without it "ab","c" and "a","bc" would hash
  // alike.
  void Add(const std::string& bytes) {
    for (const char c : bytes) Mix(static_cast<unsigned char>(c));
    Mix(0);
  }
  std::uint64_t value() const { return hash_; }

 private:
  // XOR before multiply is what makes this FNV-1a; the unsigned 64-bit product wraps by
  // definition, so the result is the same on each platform.
  void Mix(unsigned char byte) { hash_ = (hash_ ^ byte) * 0x100000001B3u; }
  std::uint64_t hash_ = 0xCBF29CE484222325u;
};

// Expects 0x80 to 0xFFFF, as there is no one-byte or four-byte branch. U+20AC gives E2 82 AC; a
// surrogate such as U+D800 goes through the same arithmetic and gives the invalid ED A0 80.
std::string Utf8Of(unsigned codePoint) {
  std::string utf8;
  if (codePoint < 0x800) {
    utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
  } else {
    utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
    utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  }
  utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
  return utf8;
}

// The loop order is part of the expected value, since the digest depends on the sequence of
// outputs.
TEST(Codepage, EveryDoubleByteCodeConvertsAsOnEverySystem) {
  TableDigest digest;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
      // The explicit length keeps pairs whose second byte is 00, which would otherwise end the
      // string after one byte.
      digest.Add(Cp936ToUtf8(std::string_view(pair, 2)));
    }
  }
  EXPECT_EQ(digest.value(), 0xD7AB28BEDD996474u);
}

TEST(Codepage, EveryBasicPlaneCharacterConvertsAsOnEverySystem) {
  TableDigest digest;
  for (unsigned codePoint = 0x80; codePoint <= 0xFFFF; ++codePoint) {
    digest.Add(Utf8ToCp936(Utf8Of(codePoint)));
  }
  EXPECT_EQ(digest.value(), 0x6301AC33D5EB216Bu);
}

TEST(Codepage, LongChineseTextRoundTrips) {
  std::string utf8;
  // The single "a" in each seven rounds shifts what follows by one byte, so double-byte characters
  // start at both even and odd offsets.
  for (int i = 0; i < 5000; ++i) utf8 += i % 7 == 0 ? "a" : "配置软件";
  const std::string cp936 = Utf8ToCp936(utf8);
  // Second bytes of code page 936 start at 40, so a 3F found here can only be a real '?', the sign
  // of a lost character.
  EXPECT_EQ(cp936.find('?'), std::string::npos);
  EXPECT_EQ(Cp936ToUtf8(cp936), utf8);
}

TEST(Codepage, ThreadsConvertAtTheSameTime) {
  const std::string utf8 = "端口打开成功 AT+NAME蓝牙 😀";
  const std::string cp936 = Utf8ToCp936(utf8);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element of a vector that never grows, so no lock is needed, and the counts are read
    // after the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        if (Utf8ToCp936(utf8) != cp936) ++wrong[t];
        // The emoji has no code in the page and was already turned into '?', so the way back
        // cannot equal the original text.
        if (Cp936ToUtf8(cp936) != "端口打开成功 AT+NAME蓝牙 ?") ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
