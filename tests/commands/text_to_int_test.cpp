/*
 * Pins the grammar and range of TextToInt, one text per case. A text either converts to a 32-bit
 * value or must throw an EConvertError that quotes it unchanged.
 */
#include "text/text_to_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

struct TextToIntCase {
  std::string text;
  std::optional<int32_t> value;  // none: the text is rejected
};

// The quotes make leading and trailing blanks visible in a failure report.
void PrintTo(const TextToIntCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class TextToIntTest : public testing::TestWithParam<TextToIntCase> {};

TEST_P(TextToIntTest, ConvertsOrRejectsWithTheWholeText) {
  const TextToIntCase& c = GetParam();
  if (c.value) {
    EXPECT_EQ(TextToInt(c.text), *c.value);
    return;
  }
  try {
    TextToInt(c.text);
    // Reached only if no exception came, which would otherwise pass unnoticed.
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& e) {
    // The quoted text includes its leading blanks, so "  12a" appears with both of them.
    EXPECT_EQ(e.Message(), "'" + c.text + "' is not a valid integer value");
  }
}

// Range is judged on the value and not on the number of digits: 0x00000000FFFFFFFF is accepted as
// -1, while $100000000 needs a 33rd bit and is rejected. Decimal stops at the signed limits, so
// 2147483648 fails although $80000000 passes. A sign and a hexadecimal prefix exclude each other.
const TextToIntCase kCases[] = {
    // decimal: optional sign directly before the digits, leading zeros allowed
    {"0", 0},
    {"123", 123},
    {"+5", 5},
    {"-5", -5},
    {"-0", 0},
    {"0123", 123},
    {"00000000000000000000042", 42},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"4294967296", std::nullopt},
    {"99999999999999999999", std::nullopt},
    // hexadecimal after $, x, X, 0x, 0X; 32 bits read as two's complement
    {"$FF", 255},
    {"xff", 255},
    {"XfF", 255},
    {"0x1A", 26},
    {"0X1a", 26},
    {"$7FFFFFFF", INT32_MAX},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"$000000001", 1},
    {"0x00000000FFFFFFFF", -1},
    {"$100000000", std::nullopt},
    {"0x123456789", std::nullopt},
    // leading blanks only; a tab is not a blank
    {"  42", 42},
    {" $10", 16},
    {"   -7", -7},
    {"\t42", std::nullopt},
    {" \t42", std::nullopt},
    // rejects
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"+", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"0x", std::nullopt},
    {"42 ", std::nullopt},
    {"12a", std::nullopt},
    {"  12a", std::nullopt},
    {"1.0", std::nullopt},
    {"- 5", std::nullopt},
    {"++1", std::nullopt},
    {"-$5", std::nullopt},
    {"+0x10", std::nullopt},
    {"$-1", std::nullopt},
    {"0x1G", std::nullopt},
    {"0xx1", std::nullopt},
    {"00x10", std::nullopt},
    {"$ 1", std::nullopt},
    {std::string("12\0"
                 "3",
                 4),
     std::nullopt},  // the message keeps the whole text
};

INSTANTIATE_TEST_SUITE_P(Grammar, TextToIntTest, testing::ValuesIn(kCases));

}  // namespace
