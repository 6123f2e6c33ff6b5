/*
 * Loads settings files of known bytes into TIniOptions and checks the six values that come out.
 * The table covers files that exist, where a key that is absent or does not convert gives its
 * default. The single tests after it cover the other outcome: with no readable file the record
 * keeps what it held. Records pass through ValuesOf into Loaded, so both kinds are compared in the
 * same way.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/ini_options.h"
#include "tests/support/temp_folder.h"
#include "utf16_file.h"

namespace {

// Holds plain values in the order name, MAC, UUID, MAJOR, MIMOR, IBSING, so that a table row can
// be written as one braced list.
struct Loaded {
  std::string name;
  std::string mac;
  std::string uuid;
  int32_t major;
  int32_t minor;
  int32_t sing;
};

Loaded ValuesOf(const TIniOptions& o) {
  return {o.BtName, o.BtMac, o.IbUuid, o.IbMajor, o.IbMinor, o.IbSing};
}

// Compares field by field so that a failure names the value that differs.
void ExpectLoaded(const Loaded& actual, const Loaded& expected) {
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.mac, expected.mac);
  EXPECT_EQ(actual.uuid, expected.uuid);
  EXPECT_EQ(actual.major, expected.major);
  EXPECT_EQ(actual.minor, expected.minor);
  EXPECT_EQ(actual.sing, expected.sing);
}

const char kUuid[] = "e2c56db5dffb48d2b060d0f5a71096e0";
// What a load gives for keys it does not find in an existing file. A new record holds empty texts
// and zeros instead, so the two cannot be confused. It stands before kLoadCases, which copies it
// during static initialization.
const Loaded kDefaults = {"BTMAC", "112233445566", kUuid, 16160, 26111, -65};

struct LoadCase {
  const char* label;
  std::string file;
  Loaded expected;
};

// Two letters make the cut visible: the first 2047 bytes are 1000 'x' and 1047 'y', so a piece
// taken from the wrong place would not match.
const std::string kLong3000 = std::string(1000, 'x') + std::string(2000, 'y');

// Rules fixed by the rows: section and key names match in any case, and the first of repeated
// sections or keys wins, even one without '=', which then gives the default. Integers may be
// decimal or hexadecimal after "0x", "x" or "$"; 2147483648 is one above the 32-bit maximum and
// gives the default 26111, while $FFFFFFFF wraps to -1. Blanks around a value go first, then one
// pair of quotes. IbMinor is read from the key MIMOR, not MINOR. Texts are cut at 2047 bytes.
const LoadCase kLoadCases[] = {
    {"all_keys_crlf",
     "[default]\r\nname=Foo\r\nMAC=AABBCCDDEEFF\r\nUUID=u1\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=-3\r\n",
     {"Foo", "AABBCCDDEEFF", "u1", 1, 2, -3}},
    {"all_keys_lf",
     "[default]\nname=Foo\nMAC=m\nUUID=u\nMAJOR=1\nMIMOR=2\nIBSING=3\n",
     {"Foo", "m", "u", 1, 2, 3}},
    {"all_keys_cr_no_final_break",
     "[default]\rname=Foo\rMAC=m\rUUID=u\rMAJOR=1\rMIMOR=2\rIBSING=3",
     {"Foo", "m", "u", 1, 2, 3}},
    {"empty_file", "", kDefaults},
    {"no_default_section", "[other]\r\nname=Other\r\nMAJOR=5\r\n", kDefaults},
    {"only_name", "[default]\r\nname=Foo\r\n", {"Foo", "112233445566", kUuid, 16160, 26111, -65}},
    {"empty_name_kept_empty",
     "[default]\r\nname=\r\nMAJOR=7\r\n",
     {"", "112233445566", kUuid, 7, 26111, -65}},
    {"minor_key_spelled_minor_is_not_read", "[default]\r\nMINOR=9\r\n", kDefaults},
    {"hexadecimal_integers",
     "[default]\r\nMAJOR=0x1F\r\nMIMOR=$1f\r\nIBSING=x1F\r\n",
     {"BTMAC", "112233445566", kUuid, 31, 31, 31}},
    {"integers_that_do_not_convert", "[default]\r\nMAJOR=12a\r\nMIMOR=2147483648\r\nIBSING=\r\n",
     kDefaults},
    {"integer_limits",
     "[default]\r\nMAJOR=-2147483648\r\nMIMOR=2147483647\r\nIBSING=$FFFFFFFF\r\n",
     {"BTMAC", "112233445566", kUuid, INT32_MIN, INT32_MAX, -1}},
    {"blanks_around_integers",
     "[default]\r\nMAJOR = \t 12 \t\r\nMIMOR=\" 5\"\r\n",
     {"BTMAC", "112233445566", kUuid, 12, 5, -65}},
    {"quoted_integer_and_texts",
     "[default]\r\nname=\"Foo Bar\"\r\nMAC='m'\r\nMAJOR=\"31\"\r\n",
     {"Foo Bar", "m", kUuid, 31, 26111, -65}},
    {"names_in_other_case",
     "[DEFAULT]\r\nNAME=a\r\nmac=b\r\nUuid=c\r\nmajor=1\r\nmimor=2\r\nIbSing=3\r\n",
     {"a", "b", "c", 1, 2, 3}},
    {"blanks_around_names_and_values",
     "  [default]  \r\n\t name \t=\t Foo Bar \v\r\n",
     {"Foo Bar", "112233445566", kUuid, 16160, 26111, -65}},
    {"comments_and_other_sections",
     "; settings\r\n[radio]\r\nname=Radio\r\n[default]\r\n;name=Commented\r\nname=Foo;bar\r\n"
     "[more]\r\nMAC=More\r\n",
     {"Foo;bar", "112233445566", kUuid, 16160, 26111, -65}},
    {"repeated_keys_and_sections",
     "[default]\r\nname=First\r\nname=Second\r\n[default]\r\nMAC=Later\r\n",
     {"First", "112233445566", kUuid, 16160, 26111, -65}},
    {"text_before_first_section",
     "name=Orphan\r\nMAJOR=1\r\n[default]\r\nMAC=m\r\n",
     {"BTMAC", "m", kUuid, 16160, 26111, -65}},
    {"lines_without_equals", "[default]\r\nname\r\nMAC m\r\n", kDefaults},
    // As the system's profile functions read them:
    {"header_without_bracket",
     "[default\r\nname=Foo\r\n",
     {"Foo", "112233445566", kUuid, 16160, 26111, -65}},
    {"text_after_first_bracket",
     "[default] old [x]\r\nname=Foo\r\n",
     {"Foo", "112233445566", kUuid, 16160, 26111, -65}},
    {"keys_without_value_give_defaults", "[default]\r\nname\r\nMAJOR\r\nname=Later\r\n", kDefaults},
    {"utf8_mark_before_first_section",
     "\xEF\xBB\xBF[default]\r\nname=Foo\r\nMAJOR=5\r\n",
     {"Foo", "112233445566", kUuid, 5, 26111, -65}},
    // 蓝牙 and a character without a code page 936 form
    {"utf16le_file",
     Utf16LeFile(u"[default]\r\nname=蓝牙\r\nMAC=😀1\r\nMAJOR=0x10\r\n"),
     {"\xC0\xB6\xD1\xC0", "?1", kUuid, 16, 26111, -65}},
    {"value_of_3000_bytes",
     "[default]\r\nUUID=" + kLong3000 + "\r\nMAJOR=4\r\n",
     {"BTMAC", "112233445566", kLong3000.substr(0, 2047), 4, 26111, -65}},
    // 蓝牙, then bytes that are no valid code page 936 text
    {"double_byte_and_invalid_bytes",
     "[default]\r\nname=\xC0\xB6\xD1\xC0\r\nMAC=\xFF\xFE\x80\r\nUUID=\x81\r\nMAJOR=2\r\n",
     {"\xC0\xB6\xD1\xC0", "\xFF\xFE\x80", "\x81", 2, 26111, -65}},
};

// The instances run under the prefix "Files/", so the plain tests below can use the same suite
// name.
class IniOptionsLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(IniOptionsLoad, ReadsTheSixValues) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, GetParam().file);
  // Starts with empty texts and zeros, so an expected default can only have come from the load.
  TIniOptions options;
  options.LoadIni(path);
  ExpectLoaded(ValuesOf(options), GetParam().expected);
  // Loading must not rewrite the file, not even one with odd line breaks or invalid bytes.
  EXPECT_EQ(ReadBytes(path), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(Files, IniOptionsLoad, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                           // Labels become test names, which allow letters, digits and underscores
                           // only and must not repeat.
                           return std::string(info.param.label);
                         });

// Each value differs from both the load defaults and those of a new record, so filling in defaults
// and clearing would both be noticed.
TIniOptions Marked() {
  TIniOptions options;
  options.BtName = "keep";
  options.BtMac = "keep";
  options.IbUuid = "keep";
  options.IbMajor = 1;
  options.IbMinor = 2;
  options.IbSing = 3;
  return options;
}

// Differs from the "empty_file" row: an empty file gives the defaults, a missing one changes
// nothing.
TEST(IniOptionsLoad, MissingFileLeavesRecordUntouched) {
  TempFolder folder;
  TIniOptions options = Marked();
  options.LoadIni(folder.File("config.ini"));
  ExpectLoaded(ValuesOf(options), {"keep", "keep", "keep", 1, 2, 3});
  // Loading must not create the file it looked for.
  EXPECT_TRUE(folder.Entries().empty());
}

// A folder has the right name but no contents to read, so it counts as a missing file.
TEST(IniOptionsLoad, FolderOfThatNameLeavesRecordUntouched) {
  TempFolder folder;
  ASSERT_TRUE(std::filesystem::create_directory(folder.File("config.ini")));
  TIniOptions options = Marked();
  options.LoadIni(folder.File("config.ini"));
  ExpectLoaded(ValuesOf(options), {"keep", "keep", "keep", 1, 2, 3});
}

// The members need their own initial values: without them the three integers of a new record would
// be indeterminate.
TEST(IniOptionsLoad, NewRecordIsEmpty) {
  const TIniOptions options;
  ExpectLoaded(ValuesOf(options), {"", "", "", 0, 0, 0});
}

// A null file is accepted and leaves the record as it is, without applying defaults.
TEST(IniOptionsLoad, ReadValuesWithoutFileDoesNothing) {
  TIniOptions options = Marked();
  options.ReadValues(nullptr);
  ExpectLoaded(ValuesOf(options), {"keep", "keep", "keep", 1, 2, 3});
}

}  // namespace
