/*
 * Runs ProfileReadString over a table of small INI texts, one test for each row. A row gives the
 * text, the section and key to look up and the expected result, where no value means the caller is
 * to use its default. The rows fix how lines, headers, keys, quotes and double-byte characters are
 * told apart, so a change to the parser shows up under the label of the rule it breaks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/profile_text.h"

namespace {

struct ReadCase {
  const char* label;
  // CR, LF and CRLF each end a line, and the last line may have no break.
  std::string text;
  // Matched against the header text up to its first ']', or up to the line end without one, with
  // outer blanks dropped and ASCII case ignored. "[s]t]" is therefore section s, and asking for
  // "s]t" finds nothing.
  std::string section;
  // The first line with this key in the first section of that name decides. In "k" followed by
  // "k=later" the bare k already ends the search, so the result is no value; "k v" is a different
  // key.
  std::string key;
  // An empty string means the key is there with nothing after '=', which differs from
  // std::nullopt. Blanks are trimmed first, then one matching pair of quotes, so ""v"" reads as
  // "v" with its inner quotes.
  std::optional<std::string> expected;
};

// Defined above the table because the table uses it while it is being initialized.
const std::string kLong3000(3000, 'a');

// In the double-byte rows, the byte after a lead byte belongs to the same character even if it
// looks like ASCII. In "[\x81]x]y]" the first ']' is such a byte, so the name ends at the second
// one and is "\x81]x". A lead byte just before a line break does not swallow the break.
const ReadCase kReadCases[] = {
    {"crlf", "[s]\r\nk=v\r\n", "s", "k", "v"},
    {"lf", "[s]\nk=v\n", "s", "k", "v"},
    {"cr", "[s]\rk=v\r", "s", "k", "v"},
    {"cr_lines_are_separate_keys", "[s]\ra=1\rk=2\r", "s", "k", "2"},
    {"no_final_newline", "[s]\r\nk=v", "s", "k", "v"},
    {"empty_value", "[s]\r\nk=\r\n", "s", "k", ""},
    {"absent_key", "[s]\r\nother=v\r\n", "s", "k", std::nullopt},
    {"absent_section", "[t]\r\nk=v\r\n", "s", "k", std::nullopt},
    {"empty_text", "", "s", "k", std::nullopt},
    {"section_case", "[DeFaUlT]\r\nk=v\r\n", "default", "k", "v"},
    {"key_case", "[s]\r\nMiMoR=v\r\n", "s", "MIMOR", "v"},
    {"blanks_around_key_and_value", "[s]\r\n \t\vk \t\v= \t\vv w \t\v\r\n", "s", "k", "v w"},
    {"blanks_inside_brackets", "[ \ts\t ]\r\nk=v\r\n", "s", "k", "v"},
    {"text_after_section_bracket", "[s] ; note\r\nk=v\r\n", "s", "k", "v"},
    {"double_quotes", "[s]\r\nk=\" v \"\r\n", "s", "k", " v "},
    {"single_quotes", "[s]\r\nk=' v '\r\n", "s", "k", " v "},
    {"quotes_after_blanks", "[s]\r\nk=  \"v\"  \r\n", "s", "k", "v"},
    {"empty_quotes", "[s]\r\nk=\"\"\r\n", "s", "k", ""},
    {"only_one_pair_stripped", "[s]\r\nk=\"\"v\"\"\r\n", "s", "k", "\"v\""},
    {"lone_quote_kept", "[s]\r\nk=\"\r\n", "s", "k", "\""},
    {"unmatched_quote_kept", "[s]\r\nk=\"v\r\n", "s", "k", "\"v"},
    {"mixed_quotes_kept", "[s]\r\nk=\"v'\r\n", "s", "k", "\"v'"},
    {"comment_line_is_no_key", "[s]\r\n;k=bad\r\nk=good\r\n", "s", "k", "good"},
    {"indented_comment", "[s]\r\n \t;k=bad\r\n", "s", "k", std::nullopt},
    {"semicolon_inside_value", "[s]\r\nk=a;b\r\n", "s", "k", "a;b"},
    {"equals_inside_value", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
    {"line_without_equals", "[s]\r\nk\r\nk v\r\n", "s", "k", std::nullopt},
    {"first_of_repeated_keys", "[s]\r\nk=first\r\nK=second\r\n", "s", "k", "first"},
    {"first_of_repeated_sections", "[s]\r\nk=first\r\n[S]\r\nk=second\r\n", "s", "k", "first"},
    {"later_repeat_not_searched", "[s]\r\na=1\r\n[s]\r\nk=second\r\n", "s", "k", std::nullopt},
    {"key_of_other_section", "[t]\r\nk=t\r\n[s]\r\nj=s\r\n", "s", "k", std::nullopt},
    {"section_after_other", "[t]\r\nk=t\r\n[s]\r\nk=s\r\n", "s", "k", "s"},
    {"text_before_first_section", "k=orphan\r\n[s]\r\n", "s", "k", std::nullopt},
    // A header without ']' names its section up to the end of the line, as on Windows.
    {"unclosed_bracket_names_section_to_line_end", "[t]\r\nk=t\r\n[ s \r\nk=s\r\n", "s", "k", "s"},
    {"unclosed_bracket_ends_previous_section", "[s]\r\na=1\r\n[t\r\nk=t\r\n", "s", "k",
     std::nullopt},
    {"section_name_ends_at_first_bracket", "[s]t]\r\nk=v\r\n", "s", "k", "v"},
    {"whole_header_is_not_the_name", "[s]t]\r\nk=v\r\n", "s]t", "k", std::nullopt},
    {"text_after_bracket_is_ignored", "[s]k=v\r\nj=w\r\n", "s", "k", std::nullopt},
    {"key_after_header_text_found", "[s]k=v\r\nj=w\r\n", "s", "j", "w"},
    // A line with a key and no '=' is that key, without a value: the default is read, and it
    // hides a later line of the same key.
    {"key_without_value_reads_as_absent", "[s]\r\nk\r\n", "s", "k", std::nullopt},
    {"key_without_value_hides_later_key", "[s]\r\n k \r\nk=later\r\n", "s", "k", std::nullopt},
    {"key_without_value_is_not_other_key", "[s]\r\nk v\r\nk=v\r\n", "s", "k", "v"},
    {"long_value_cut", "[s]\r\nk=" + kLong3000 + "\r\n", "s", "k", std::string(2047, 'a')},
    {"value_of_2047_bytes_whole", "[s]\r\nk=" + std::string(2047, 'b'), "s", "k",
     std::string(2047, 'b')},
    // 蓝牙 in code page 936
    {"double_byte_value", "[s]\r\nk=\xC0\xB6\xD1\xC0\r\n", "s", "k", "\xC0\xB6\xD1\xC0"},
    {"invalid_bytes_kept", "[s]\r\nk=\xFF\x80\x81\r\nj=1\r\n", "s", "k", "\xFF\x80\x81"},
    {"lone_lead_byte_before_line_break", "[s]\r\nk=\x81\r\nj=1\r\n", "s", "j", "1"},
    // 乚: its second byte is ']'
    {"bracket_as_second_byte", "[\x81]]\r\nk=v\r\n", "\x81]", "k", "v"},
    {"bracket_as_second_byte_before_first_bracket", "[\x81]x]y]\r\nk=v\r\n", "\x81]x", "k", "v"},
    // 丄 (81 41) and 乤 (81 61) differ only in what would be the case of an ASCII letter
    {"double_byte_not_case_folded", "[s]\r\n\x81\x41=v\r\n", "s", "\x81\x61", std::nullopt},
    {"double_byte_exact", "[s]\r\n\x81\x41=v\r\n", "s", "\x81\x41", "v"},
    {"ascii_after_double_byte_folded", "[s]\r\n\x81\x41k=v\r\n", "s", "\x81\x41K", "v"},
};

class ProfileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheStoredValue) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(ProfileReadString(c.text, c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           // googletest accepts only letters, digits and underscores here and
                           // stops on a repeated name, so each label must be unique.
                           return std::string(info.param.label);
                         });

}  // namespace
