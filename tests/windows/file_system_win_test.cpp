#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"
#include "settings/ini_file.h"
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
  EXPECT_EQ(ReadFileBytes(folder.File("huge")).bytes, std::nullopt);
}

TEST(ReadFileBytes, GivesEveryByteAndNothingForMissingFileOrFolder) {
  TempFolder folder;
  std::string bytes("a\0b\r\n\r\xFF\x1A", 8);  // NUL, lone CR, Ctrl-Z: no text mode anywhere
  bytes += std::string(200000, 'z');
  WriteBytes(folder.File("file"), bytes);
  EXPECT_EQ(ReadFileBytes(folder.File("file")).bytes, bytes);
  EXPECT_EQ(ReadFileBytes(folder.File("missing")).bytes, std::nullopt);
  EXPECT_EQ(ReadFileBytes(folder.Path()).bytes, std::nullopt);
}

TEST(ReplaceFileBytes, ReplacesOrCreatesAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, std::string(5000, 'o'));
  EXPECT_EQ(ReplaceFileBytes(path, "[default]\r\nname=A\r\n").result, ReplaceResult::kReplaced);
  EXPECT_EQ(ReadBytes(path), "[default]\r\nname=A\r\n");
  const std::string created = folder.File("new.ini");
  EXPECT_EQ(ReplaceFileBytes(created, std::string("x\0y", 3)).result, ReplaceResult::kReplaced);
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
  EXPECT_EQ(ReplaceFileBytes(path, "new").result, ReplaceResult::kFailed);
  EXPECT_EQ(ReadBytes(path), "old");
  fs::create_directory(folder.File("folder"));
  EXPECT_EQ(ReplaceFileBytes(folder.File("folder"), "new").result, ReplaceResult::kNotRegularFile);
  EXPECT_FALSE(CanReplaceFile(folder.File("missing\\config.ini")));
  EXPECT_EQ(ReplaceFileBytes(folder.File("missing\\config.ini"), "new").result,
            ReplaceResult::kFailed);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"config.ini", "folder"}));
}

// The system's error codes the failures below answer (GetLastError).
constexpr int kAccessDenied = 5;     // ERROR_ACCESS_DENIED
constexpr int kPathNotFound = 3;     // ERROR_PATH_NOT_FOUND
constexpr int kAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

std::error_code SystemError(int code) {
  return {code, std::system_category()};
}

// Each failure keeps the step that failed and the system's own error code, and the message
// the operator reads ends in the system's text for it.
TEST(ReplaceFileBytes, AFailureKeepsItsStepAndTheSystemsError) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, "old");
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);  // the read-only attribute
  const Replacement readOnly = ReplaceFileBytes(path, "new");
  EXPECT_EQ(readOnly.failure.failedStep, FileStep::kCheckFile);
  EXPECT_EQ(readOnly.failure.cause, SystemError(kAccessDenied));
  const std::string message = UnableToWriteText(path, readOnly.failure);
  const std::string firstLines =
      "Unable to write to " + path + "\nChecking that the file may be written failed: ";
  EXPECT_EQ(message.substr(0, firstLines.size()), firstLines);
  EXPECT_EQ(message.substr(firstLines.size()), SystemErrorText(SystemError(kAccessDenied)) + ".");

  const Replacement noFolder = ReplaceFileBytes(folder.File("missing\\config.ini"), "new");
  EXPECT_EQ(noFolder.failure.failedStep, FileStep::kCheckFolder);
  EXPECT_EQ(noFolder.failure.cause, SystemError(kPathNotFound));

  WriteBytes(folder.File("plain"), "x");
  const FileResult made = CreateFolderOf(folder.File("plain") + "\\sub\\config.ini");
  EXPECT_EQ(made.failedStep, FileStep::kCreateFolder);
  EXPECT_EQ(made.cause, SystemError(kAlreadyExists));
}

// FormatMessage's text, without its line break and closing full stop, and the code's number.
TEST(SystemErrorText, IsTheSystemsTextAndTheNumber) {
  for (const int code : {kAccessDenied, kPathNotFound}) {
    const std::string text = SystemErrorText(SystemError(code));
    const std::string number = " (error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), number.size() + 3) << text;
    EXPECT_EQ(text.substr(text.size() - number.size()), number);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.substr(0, 13), "Unknown error") << text;
    EXPECT_NE(text[text.size() - number.size() - 1], '.') << text;
  }
  EXPECT_NE(SystemErrorText(SystemError(kAccessDenied)),
            SystemErrorText(SystemError(kPathNotFound)));
}

}  // namespace
