/*
 * Checks the text that ProfileWriteString returns when it sets one key, and that it returns no
 * value when a line break in a name or value would change the structure of the file. The table
 * compares whole files, so bytes that move or change outside the written line are caught. The
 * round-trip tests then feed the result to ProfileReadString, which ties the writer to the
 * reader's rules.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/profile_text.h"

namespace {

struct WriteCase {
  const char* label;
  std::string before;
  std::string section;
  // An existing line keeps its own spelling of the key: writing name over NAME=old gives NAME=new.
  std::string key;
  // Goes in without quoting or trimming, so a value with outer blanks would read back without
  // them.
  std::string value;
  std::string after;
};

// The written line is rebuilt as key=value with CRLF, whatever break it had, while other lines
// keep theirs: "[s]\nk=old\nj=1\n" becomes "[s]\nk=new\r\nj=1\n". A new key goes after the last
// key line of the first matching section, or right after the header if it has none, and so before
// trailing comments and empty lines. A last line without a break gets one before anything is added
// after it.
const WriteCase kWriteCases[] = {
    {"new_file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
    {"replace_keeps_spelling_of_key", "[default]\r\nNAME=old\r\nMAC=1\r\n", "default", "name",
     "new", "[default]\r\nNAME=new\r\nMAC=1\r\n"},
    {"replace_with_longer_value", "[s]\r\nk=1\r\nj=2\r\n", "s", "k", "12345",
     "[s]\r\nk=12345\r\nj=2\r\n"},
    {"replace_with_empty_value", "[s]\r\nk=1\r\nj=2\r\n", "s", "k", "", "[s]\r\nk=\r\nj=2\r\n"},
    {"replaced_line_ends_crlf", "[s]\nk=old\nj=1\n", "s", "k", "new", "[s]\nk=new\r\nj=1\n"},
    {"replaced_cr_line_ends_crlf", "[s]\rk=old\rj=1\r", "s", "k", "new", "[s]\rk=new\r\nj=1\r"},
    {"replace_last_line_without_break", "[s]\r\nk=old", "s", "k", "new", "[s]\r\nk=new\r\n"},
    {"replace_drops_blanks_quotes_and_tail", "[s]\r\n \tk \t= \"old\" ; x\r\n", "s", "k", "new",
     "[s]\r\nk=new\r\n"},
    {"replace_in_section_of_other_case", "[DEFAULT]\r\nk=old\r\n", "default", "k", "new",
     "[DEFAULT]\r\nk=new\r\n"},
    {"replace_first_of_repeated_keys", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "new",
     "[s]\r\nk=new\r\nk=2\r\n"},
    {"new_key_after_last_key_line", "[s]\r\na=1\r\n; note\r\n\r\n[t]\r\nb=2\r\n", "s", "k", "v",
     "[s]\r\na=1\r\nk=v\r\n; note\r\n\r\n[t]\r\nb=2\r\n"},
    {"new_key_after_lf_line", "[s]\na=1\n[t]\n", "s", "k", "v", "[s]\na=1\nk=v\r\n[t]\n"},
    {"new_key_after_cr_line", "[s]\ra=1\r", "s", "k", "v", "[s]\ra=1\rk=v\r\n"},
    {"new_key_in_section_without_keys", "[s]\r\n\r\n[t]\r\n", "s", "k", "v",
     "[s]\r\nk=v\r\n\r\n[t]\r\n"},
    {"new_key_before_comment_only_content", "[s]\r\n;k=old\r\n", "s", "k", "v",
     "[s]\r\nk=v\r\n;k=old\r\n"},
    {"new_key_after_header_without_break", "[s]", "s", "k", "v", "[s]\r\nk=v\r\n"},
    {"new_key_after_key_without_break", "[s]\r\na=1", "s", "k", "v", "[s]\r\na=1\r\nk=v\r\n"},
    {"new_key_goes_to_first_of_repeated_sections", "[s]\r\na=1\r\n[s]\r\nk=old\r\n", "s", "k", "v",
     "[s]\r\na=1\r\nk=v\r\n[s]\r\nk=old\r\n"},
    {"new_section_at_end", "[t]\r\na=1\r\n", "s", "k", "v", "[t]\r\na=1\r\n[s]\r\nk=v\r\n"},
    {"new_section_after_lf_end", "[t]\na=1\n", "s", "k", "v", "[t]\na=1\n[s]\r\nk=v\r\n"},
    {"new_section_after_missing_break", "[t]\r\na=1", "s", "k", "v",
     "[t]\r\na=1\r\n[s]\r\nk=v\r\n"},
    {"orphan_key_left_alone", "k=orphan\r\n", "s", "k", "v", "k=orphan\r\n[s]\r\nk=v\r\n"},
    // A line with the key and no '=' is that key: its line is filled, none is added.
    {"key_without_value_filled", "[s]\r\nk\r\nj=1\r\n", "s", "k", "v", "[s]\r\nk=v\r\nj=1\r\n"},
    {"key_without_value_keeps_spelling", "[s]\r\n \tK \r\n", "s", "k", "v", "[s]\r\nK=v\r\n"},
    {"new_key_after_key_without_value", "[s]\r\na\r\n\r\n[t]\r\n", "s", "k", "v",
     "[s]\r\na\r\nk=v\r\n\r\n[t]\r\n"},
    {"header_without_bracket_gets_key", "[s\r\n[t]\r\n", "s", "k", "v", "[s\r\nk=v\r\n[t]\r\n"},
    {"header_with_text_after_bracket_gets_key", "[s] old [x]\r\nk=1\r\n", "s", "k", "v",
     "[s] old [x]\r\nk=v\r\n"},
    {"value_written_unquoted_as_given", "[s]\r\n", "s", "k", " \"a b\" ;c ",
     "[s]\r\nk= \"a b\" ;c \r\n"},
    // 设置 and bytes that are no valid code page 936 text elsewhere in the file
    {"other_bytes_kept", "\xFF\xFE junk\r\n[s]\r\nk=1\r\n[t]\r\n\xC9\xE8\xD6\xC3=\x81\r\n", "s",
     "k", "\xC9\xE8\xD6\xC3",
     "\xFF\xFE junk\r\n[s]\r\nk=\xC9\xE8\xD6\xC3\r\n[t]\r\n\xC9\xE8\xD6\xC3=\x81\r\n"},
};

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyTheKeyLine) {
  const WriteCase& c = GetParam();
  // The result is optional, so a refused write fails the row as well.
  EXPECT_EQ(ProfileWriteString(c.before, c.section, c.key, c.value), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                           // Labels become part of the test names and must be unique here too.
                           return std::string(info.param.label);
                         });

// A line break inside a value would split it into lines that read back as other keys.
TEST(ProfileWrite, RefusesValueWithLineBreak) {
  for (const char* value : {"a\rb", "a\nb", "a\r\nMAC=x", "\n"}) {
    EXPECT_EQ(ProfileWriteString("[s]\r\nk=old\r\n", "s", "k", value), std::nullopt) << value;
  }
}

// The same holds for the names: a section or key name with a line break would put the key
// line into another section.
TEST(ProfileWrite, RefusesNamesWithLineBreak) {
  // Written out, this name would give "[s]", "k=2" and "[s]" on three lines, and a read of k would
  // find 2 instead of v.
  EXPECT_EQ(ProfileWriteString("[t]\r\nk=1\r\n", "s]\nk=2\n[s", "k", "v"), std::nullopt);
  // Here v would land under [t], leaving a bare k in [s].
  EXPECT_EQ(ProfileWriteString("[s]\r\n", "s", "k\r\n[t]\r\nk", "v"), std::nullopt);
}

class ProfileRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(ProfileRoundTrip, WrittenValueReadsBack) {
  // Only [t] has a k, so the write must add one to [s] after j=1; a search that ignored sections
  // would overwrite "other".
  const std::string before = "; head\r\n[t]\r\nk=other\r\n[s]\nj=1\n";
  const std::optional<std::string> after = ProfileWriteString(before, "s", "k", GetParam());
  // The lines below dereference the result, so the test has to stop if the write was refused.
  ASSERT_TRUE(after.has_value());
  // For the empty value this also shows that the key is present, since a missing key would give
  // std::nullopt.
  EXPECT_EQ(ProfileReadString(*after, "s", "k"), GetParam());
  EXPECT_EQ(ProfileReadString(*after, "s", "j"), "1");
  EXPECT_EQ(ProfileReadString(*after, "t", "k"), "other");
}

// The values have no outer blanks and no closed pair of quotes, because the reader strips both.
// 2047 bytes is the longest value it returns whole.
INSTANTIATE_TEST_SUITE_P(Values, ProfileRoundTrip,
                         testing::Values("", "v", "a=b", "a;b", "[x]", "\"a", "-2147483648",
                                         "\xC0\xB6\xD1\xC0",  // 蓝牙
                                         std::string(2047, 'z')));

}  // namespace
