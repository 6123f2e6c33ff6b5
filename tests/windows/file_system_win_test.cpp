#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(ExecutablePath, IsThisTestProgram) {
  const std::string path = ExecutablePath();
  EXPECT_TRUE(path.ends_with("\\windows_platform_tests.exe")) << path;
  EXPECT_TRUE(fs::equivalent(path, fs::path(WINDOWS_PLATFORM_TESTS_FILE))) << path;
}

TEST(GetAppPath, IsTheProgramFolderEndingInBackslash) {
  const std::string exe = ExecutablePath();
  EXPECT_EQ(GetAppPath(), exe.substr(0, exe.rfind('\\') + 1));
  EXPECT_TRUE(fs::equivalent(GetAppPath() + "windows_platform_tests.exe",
                             fs::path(WINDOWS_PLATFORM_TESTS_FILE)));
}

TEST(PerUserConfigFolder, IsBleconfInTheRoamingApplicationData) {
  const std::string folder = PerUserConfigFolder();
  EXPECT_TRUE(folder.ends_with("\\bleconf\\")) << folder;
  EXPECT_TRUE(fs::is_directory(folder.substr(0, folder.size() - 9))) << folder;
}

TEST(FileExists, OnlyEntriesThatAreNoFolder) {
  TempFolder folder;
  WriteBytes(folder.File("file"), "x");
  WriteBytes(folder.File("empty"), "");
  fs::create_directory(folder.File("folder"));
  EXPECT_TRUE(FileExists(folder.File("file")));
  EXPECT_TRUE(FileExists(folder.File("empty")));
  EXPECT_FALSE(FileExists(folder.File("folder")));
  EXPECT_FALSE(FileExists(folder.File("missing")));
  EXPECT_FALSE(FileExists(folder.File("missing\\file")));
}

TEST(KindOfEntry, RegularFileFolderDeviceOrNothing) {
  TempFolder folder;
  WriteBytes(folder.File("file"), "x");
  EXPECT_EQ(KindOfEntry(folder.File("file")), EntryKind::kRegularFile);
  EXPECT_EQ(KindOfEntry(folder.Path()), EntryKind::kOther);
  EXPECT_EQ(KindOfEntry("\\\\.\\NUL"), EntryKind::kOther);
  EXPECT_EQ(KindOfEntry(folder.File("missing")), EntryKind::kMissing);
}

TEST(CreateFolderOf, MakesEveryMissingFolderOnTheWay) {
  TempFolder folder;
  const std::string file = folder.Path() + "\\a\\b\\config.ini";
  EXPECT_TRUE(CreateFolderOf(file));
  EXPECT_TRUE(fs::is_directory(folder.Path() + "\\a\\b"));
  EXPECT_TRUE(CreateFolderOf(file));  // already there
  WriteBytes(folder.File("plain"), "x");
  EXPECT_FALSE(CreateFolderOf(folder.File("plain") + "\\config.ini"));
}

TEST(ReadFileBytes, NothingForAFileAboveTheLimit) {
  TempFolder folder;
  WriteBytes(folder.File("huge"), std::string(kMostFileBytes + 1, 'h'));
  EXPECT_EQ(ReadFileBytes(folder.File("huge")), std::nullopt);
}

TEST(ReadFileBytes, GivesEveryByteAndNothingForMissingFileOrFolder) {
  TempFolder folder;
  std::string bytes("a\0b\r\n\r\xFF\x1A", 8);  // NUL, lone CR, Ctrl-Z: no text mode anywhere
  bytes += std::string(200000, 'z');
  WriteBytes(folder.File("file"), bytes);
  EXPECT_EQ(ReadFileBytes(folder.File("file")), bytes);
  EXPECT_EQ(ReadFileBytes(folder.File("missing")), std::nullopt);
  EXPECT_EQ(ReadFileBytes(folder.Path()), std::nullopt);
}

TEST(ReplaceFileBytes, ReplacesOrCreatesAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, std::string(5000, 'o'));
  EXPECT_EQ(ReplaceFileBytes(path, "[default]\r\nname=A\r\n"), ReplaceResult::kReplaced);
  EXPECT_EQ(ReadBytes(path), "[default]\r\nname=A\r\n");
  const std::string created = folder.File("new.ini");
  EXPECT_EQ(ReplaceFileBytes(created, std::string("x\0y", 3)), ReplaceResult::kReplaced);
  EXPECT_EQ(ReadBytes(created), std::string("x\0y", 3));
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"config.ini", "new.ini"}));
}

TEST(ReplaceFileBytes, RefusesReadOnlyFileFolderOrMissingFolder) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, "old");
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);  // the read-only attribute
  EXPECT_FALSE(CanReplaceFile(path));
  EXPECT_EQ(ReplaceFileBytes(path, "new"), ReplaceResult::kFailed);
  EXPECT_EQ(ReadBytes(path), "old");
  fs::create_directory(folder.File("folder"));
  EXPECT_EQ(ReplaceFileBytes(folder.File("folder"), "new"), ReplaceResult::kNotRegularFile);
  EXPECT_FALSE(CanReplaceFile(folder.File("missing\\config.ini")));
  EXPECT_EQ(ReplaceFileBytes(folder.File("missing\\config.ini"), "new"), ReplaceResult::kFailed);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"config.ini", "folder"}));
}

}  // namespace
