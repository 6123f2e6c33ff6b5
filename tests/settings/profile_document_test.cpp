/*
 * Checks that ProfileDocument reads and writes INI values as code page 936 text while the file
 * keeps the encoding its first bytes show. The tests build a document from raw bytes, and those
 * that write compare FileBytes with the whole expected file, mark included. A write changes the
 * document in memory, so later calls in a test see its result.
 */
#include "settings/profile_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "utf16_file.h"

namespace {

// 蓝牙 and 设置 in code page 936
const std::string kBluetooth = "\xC0\xB6\xD1\xC0";
const std::string kSettings = "\xC9\xE8\xD6\xC3";

TEST(ProfileDocument, Utf16FileReadsAsCodePageText) {
  // The name in [other] comes first and must be passed over. The emoji has no code page 936 form,
  // and its two UTF-16 units read as a single "?".
  const ProfileDocument document(
      Utf16LeFile(u"[other]\r\nname=x\r\n[Default]\r\nname = 蓝牙 \r\nMAC=😀\r\nUUID=\"q\"\r\n"));
  EXPECT_EQ(document.ReadString("default", "name"), kBluetooth);
  EXPECT_EQ(document.ReadString("default", "MAC"), "?");
  EXPECT_EQ(document.ReadString("default", "UUID"), "q");
  EXPECT_EQ(document.ReadString("default", "MAJOR"), std::nullopt);
}

TEST(ProfileDocument, Utf16FileStaysUtf16AndKeepsEveryOtherCharacter) {
  // Neither the emoji nor 한 exists in code page 936, so a write that converted the whole file
  // there and back would lose them.
  ProfileDocument document(Utf16LeFile(u"; 😀\r\n[default]\r\nname=old\r\nMAC=한\r\n"));
  ASSERT_TRUE(document.WriteString("default", "name", kSettings));
  ASSERT_TRUE(document.WriteString("default", "UUID", "u"));
  ASSERT_TRUE(document.WriteString("more", "k", kBluetooth));
  EXPECT_EQ(
      document.FileBytes(),
      Utf16LeFile(u"; 😀\r\n[default]\r\nname=设置\r\nMAC=한\r\nUUID=u\r\n[more]\r\nk=蓝牙\r\n"));
}

TEST(ProfileDocument, Utf16FileWithOnlyItsMarkGetsUtf16Section) {
  // The mark alone decides the encoding: the new section is written as UTF-16 and the mark is not
  // repeated.
  ProfileDocument document("\xFF\xFE");
  ASSERT_TRUE(document.WriteString("default", "name", "n"));
  EXPECT_EQ(document.FileBytes(), Utf16LeFile(u"[default]\r\nname=n\r\n"));
}

TEST(ProfileDocument, Utf16ByteLeftOverStaysAtTheEnd) {
  // The odd byte is half a UTF-16 unit. It takes no part in the text and is put back after it.
  ProfileDocument document(Utf16LeFile(u"[s]\r\nk=1\r\n") + "\x41");
  EXPECT_EQ(document.ReadString("s", "k"), "1");
  ASSERT_TRUE(document.WriteString("s", "k", "2"));
  EXPECT_EQ(document.FileBytes(), Utf16LeFile(u"[s]\r\nk=2\r\n") + "\x41");
}

TEST(ProfileDocument, Utf16ValueCutToTheReadLimit) {
  const ProfileDocument document(Utf16LeFile(u"[s]\r\nk=" + std::u16string(1500, u'蓝') + u"\r\n"));
  const std::optional<std::string> value = document.ReadString("s", "k");
  ASSERT_TRUE(value.has_value());
  // The limit counts code page bytes, not characters: 1500 characters make 3000 bytes, and 2047
  // keeps 1023 whole characters and the first byte of the next.
  EXPECT_EQ(value->size(), 2047u);
  EXPECT_EQ(value->substr(0, 4), kBluetooth.substr(0, 2) + kBluetooth.substr(0, 2));
}

TEST(ProfileDocument, Utf8MarkDoesNotHideTheFirstSection) {
  ProfileDocument document("\xEF\xBB\xBF[default]\r\nname=Foo\r\n");
  EXPECT_EQ(document.ReadString("default", "name"), "Foo");
  ASSERT_TRUE(document.WriteString("default", "name", "Bar"));
  ASSERT_TRUE(document.WriteString("default", "MAC", "m"));
  EXPECT_EQ(document.FileBytes(), "\xEF\xBB\xBF[default]\r\nname=Bar\r\nMAC=m\r\n");
}

TEST(ProfileDocument, CodePageFileKeepsItsBytes) {
  // With the two bytes in front, the first line does not start with '[' and is no header, so name
  // belongs to no section.
  const std::string before = "\xFE\xFF[default]\r\nname=\x81\x30\r\n";  // no UTF-16LE mark
  ProfileDocument document(before);
  EXPECT_EQ(document.ReadString("default", "name"), std::nullopt);  // first line is "\xFE\xFF[..."
  EXPECT_EQ(document.FileBytes(), before);
  ASSERT_TRUE(document.WriteString("s", "k", kBluetooth));
  EXPECT_EQ(document.FileBytes(), before + "[s]\r\nk=" + kBluetooth + "\r\n");
}

TEST(ProfileDocument, LineBreakRefusedAndNothingChanged) {
  for (const std::string& file : {std::string("[s]\r\nk=1\r\n"), Utf16LeFile(u"[s]\r\nk=1\r\n")}) {
    ProfileDocument document(file);
    // Written as given, this value would add a second key, j.
    EXPECT_FALSE(document.WriteString("s", "k", "a\r\nj=2"));
    EXPECT_FALSE(document.WriteString("s", "k\n", "a"));
    EXPECT_EQ(document.FileBytes(), file);
  }
}

}  // namespace
