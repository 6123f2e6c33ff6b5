/*
 * Pins how the text of an edit box becomes an AT command line. Each table row feeds one box text
 * to a builder and compares the result, where an empty optional means the builder refused the box.
 * The name, MAC and UUID builders share one case type but differ in trimming, separators and
 * length rules. The number builders have a third outcome, an EConvertError for text that is no
 * integer, so their cases carry the text its message must quote.
 */
#include "commands/command_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/commands/cp936_text.h"
#include "text/text_to_int.h"

namespace {

// An edit box's text (code page 936) and the line built from it; none means refused.
struct LineCase {
  std::string label;
  std::string box;
  // Bytes exactly as they go to the port, with the closing CR LF. A name arrives here in UTF-8,
  // while MAC and UUID bytes stay as they were in the box.
  std::optional<std::string> line;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.label;
}

class NameLineTest : public testing::TestWithParam<LineCase> {};
class MacLineTest : public testing::TestWithParam<LineCase> {};
class UuidLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(NameLineTest, BuildsTheLine) {
  EXPECT_EQ(NameLine(GetParam().box), GetParam().line);
}
TEST_P(MacLineTest, BuildsTheLine) {
  EXPECT_EQ(MacLine(GetParam().box), GetParam().line);
}
TEST_P(UuidLineTest, BuildsTheLine) {
  EXPECT_EQ(UuidLine(GetParam().box), GetParam().line);
}

// Trimming takes blanks and control bytes off both ends only, so the blank inside "a b" stays and
// byte 7F, above the blank in value, is kept. A box with nothing left after trimming is refused.
INSTANTIATE_TEST_SUITE_P(Boxes, NameLineTest,
                         testing::ValuesIn(std::vector<LineCase>{
                             {"plain", "BTMAC", "AT+NAMEBTMAC\r\n"},
                             {"blanks and tab trimmed", "  BTMAC\t", "AT+NAMEBTMAC\r\n"},
                             {"control bytes trimmed",
                              "\x01\x1F"
                              "BT\r\n",
                              "AT+NAMEBT\r\n"},
                             {"inner blanks kept", " a b ", "AT+NAMEa b\r\n"},
                             {"byte 127 is not trimmed",
                              "\x7F"
                              "a\x7F",
                              "AT+NAME\x7F"
                              "a\x7F\r\n"},
                             {"Chinese sent as UTF-8", Cp936("蓝牙模块"), "AT+NAME蓝牙模块\r\n"},
                             {"mixed", Cp936(" 测试BLE-1 "), "AT+NAME测试BLE-1\r\n"},
                             {"invalid byte as U+FFFD",
                              "A\xFF"
                              "B",
                              "AT+NAMEA\xEF\xBF\xBD"
                              "B\r\n"},
                             {"empty", "", std::nullopt},
                             {"blanks and controls only", " \t\r\n\x01 ", std::nullopt},
                         }));

// Separators are dropped first, then exactly twelve bytes must remain; nothing checks that they
// are hexadecimal, as the row of z shows. The count is in bytes: 蓝牙 is four and 11223344 eight,
// which makes twelve, while 蓝牙 with ten digits makes fourteen and is refused. Separators are
// sought character by character, so in B0 A3 BA the A3 belongs to B0 and no full-width colon is
// seen; three bytes and nine digits again make twelve.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MacLineTest,
    testing::ValuesIn(std::vector<LineCase>{
        {"colons", "11:22:33:44:55:66", "AT+MAC112233445566\r\n"},
        {"blanks", "11 22 33 44 55 66", "AT+MAC112233445566\r\n"},
        {"hyphens", "11-22-33-44-55-66", "AT+MAC112233445566\r\n"},
        {"full-width colons", Cp936("11：22：33：44：55：66"), "AT+MAC112233445566\r\n"},
        {"no separators", "112233445566", "AT+MAC112233445566\r\n"},
        {"case kept, trailing blank", "ab-cd-ef-01-23-45 ", "AT+MACabcdef012345\r\n"},
        {"separators mixed", Cp936("\t11: 22-：33::44--55 66\t"), "AT+MAC112233445566\r\n"},
        {"any twelve bytes", "zzzzzzzzzzzz", "AT+MACzzzzzzzzzzzz\r\n"},
        {"ten digits", "11:22:33:44:55", std::nullopt},
        {"thirteen digits", "1122334455667", std::nullopt},
        {"fourteen digits", "11:22:33:44:55:66:77", std::nullopt},
        {"empty", "", std::nullopt},
        // A lead byte takes the next byte as its partner, whatever it looks like.
        {"pair ending in ':' kept", "\x81:1122334455", "AT+MAC\x81:1122334455\r\n"},
        {"pair ending in '-' kept", "\x81-1122334455", "AT+MAC\x81-1122334455\r\n"},
        {"pair ending in ' ' kept", "11\x81 22334455", "AT+MAC11\x81 22334455\r\n"},
        {"A3 BA across two characters kept",
         "\xB0\xA3\xBA"
         "112345678",
         "AT+MAC\xB0\xA3\xBA"
         "112345678\r\n"},
        {"Chinese counts two bytes", Cp936("蓝牙:11:22:33:44"), Cp936("AT+MAC蓝牙11223344\r\n")},
        {"Chinese too long", Cp936("蓝牙11:22:33:44:55"), std::nullopt},
    }));

// There is no length check, and unlike a name an empty UUID still gives a line. Hyphens go only
// where they stand as characters of their own: in "a\x81-b-" the first is the partner of 81 and
// stays, the last is removed.
INSTANTIATE_TEST_SUITE_P(Boxes, UuidLineTest,
                         testing::ValuesIn(std::vector<LineCase>{
                             {"hyphens removed", "fda50693-a4e2-4fb1-afcf-c6eb07647825",
                              "AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n"},
                             {"no hyphens", "fda50693a4e24fb1afcfc6eb07647825",
                              "AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n"},
                             {"trimmed, inner blanks kept", " \tab cd-ef gh\r\n",
                              "AT+IBUUIDab cdef gh\r\n"},
                             {"colons kept", "a:b", "AT+IBUUIDa:b\r\n"},
                             {"empty is sent", "", "AT+IBUUID\r\n"},
                             {"pair ending in '-' kept", "a\x81-b-", "AT+IBUUIDa\x81-b\r\n"},
                         }));

// A number box, and the digits of the line, or none when refused; a conversion failure
// quotes `bad_text` in its message.
struct NumberCase {
  std::string box;
  std::optional<std::string> digits;
  // Set only when the builder must throw. It holds the trimmed text, so " abc " is quoted as
  // 'abc'. The default lets the other rows leave it out.
  std::string bad_text = {};
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << '"' << c.box << '"';
}

class NumberLineTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberLineTest, BuildsMajorAndMinorLines) {
  const NumberCase& c = GetParam();
  // Rows that must throw are finished here, because digits is empty for them too and would
  // otherwise read as a plain refusal.
  if (!c.bad_text.empty()) {
    const std::string message = "'" + c.bad_text + "' is not a valid integer value";
    for (auto build : {MajorLine, MinorLine}) {
      try {
        build(c.box);
        // Without this a builder that returns normally would let the test pass, since the only
        // comparison sits in the handler.
        ADD_FAILURE() << "accepted";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), message);
      }
    }
    return;
  }
  // Carries a refusal through unchanged, so one row serves both command words.
  const auto with = [&](const char* word) {
    return c.digits ? std::optional<std::string>(word + *c.digits + "\r\n") : std::nullopt;
  };
  EXPECT_EQ(MajorLine(c.box), with("AT+MAJOR"));
  EXPECT_EQ(MinorLine(c.box), with("AT+MINOR"));
}

// The value is written in uppercase hexadecimal with at least four digits: 7 gives 0007, and 10001
// gives 2711. Four is a minimum and not a limit, so 123456 gives 1E240 and -65 gives its 32-bit
// two's complement, FFFFFFBF. The tab and trailing blank in "\t12 " must be trimmed before
// conversion, because TextToInt rejects both.
INSTANTIATE_TEST_SUITE_P(Boxes, NumberLineTest,
                         testing::ValuesIn(std::vector<NumberCase>{
                             {"10001", "2711"},
                             {"19641", "4CB9"},
                             {"0X1234", "1234"},
                             {"123456", "1E240"},
                             {"-65", "FFFFFFBF"},
                             {"$FFFF", "FFFF"},
                             {"0xffff", "FFFF"},
                             {"xFFFF", "FFFF"},
                             {"65535", "FFFF"},
                             {"-1", "FFFFFFFF"},
                             {"-2147483648", "80000000"},
                             {"0", "0000"},
                             {"$abc", "0ABC"},
                             {"  7\t", "0007"},
                             {"\t12 ", "000C"},
                             {"", std::nullopt},
                             {" \t\r\n", std::nullopt},
                             {"12a", std::nullopt, "12a"},
                             {" abc ", std::nullopt, "abc"},
                             {"1 2", std::nullopt, "1 2"},
                             {"-$5", std::nullopt, "-$5"},
                         }));

}  // namespace
