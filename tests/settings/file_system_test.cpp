#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "platform/file_system.h"
#include "settings/ini_options.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Returns to the working folder of the test when it ends.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : saved_(fs::current_path()) {
    fs::current_path(path);
  }
  ~WorkingFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(ExecutablePath, IsThisTestProgramWhateverTheWorkingFolder) {
  const std::string expected = fs::canonical(SETTINGS_TESTS_FILE).string();
  EXPECT_EQ(ExecutablePath(), expected);
  const WorkingFolder elsewhere("/");
  EXPECT_EQ(ExecutablePath(), expected);
}

TEST(GetAppPath, IsTheProgramFolderEndingInSlash) {
  const std::string expected = fs::canonical(SETTINGS_TESTS_FILE).parent_path().string() + "/";
  const WorkingFolder elsewhere("/");
  EXPECT_EQ(GetAppPath(), expected);
}

TEST(FileExists, OnlyEntriesThatAreNoFolder) {
  TempFolder folder;
  WriteBytes(folder.File("file"), "x");
  WriteBytes(folder.File("empty"), "");
  fs::create_directory(folder.File("folder"));
  fs::create_symlink(folder.File("file"), folder.File("link"));
  EXPECT_TRUE(FileExists(folder.File("file")));
  EXPECT_TRUE(FileExists(folder.File("empty")));
  EXPECT_TRUE(FileExists(folder.File("link")));
  EXPECT_FALSE(FileExists(folder.File("folder")));
  EXPECT_FALSE(FileExists(folder.File("missing")));
  EXPECT_FALSE(FileExists(folder.File("missing/file")));
}

TEST(ReadFileBytes, GivesEveryByte) {
  TempFolder folder;
  std::string bytes("a\0b\r\n\r\xFF", 7);
  bytes += std::string(200000, 'z');
  WriteBytes(folder.File("file"), bytes);
  EXPECT_EQ(ReadFileBytes(folder.File("file")), bytes);
}

TEST(ReadFileBytes, NothingForMissingFileOrFolder) {
  TempFolder folder;
  EXPECT_EQ(ReadFileBytes(folder.File("missing")), std::nullopt);
  EXPECT_EQ(ReadFileBytes(folder.Path()), std::nullopt);
}

TEST(ReplaceFileBytes, ReplacesWholeContentsAndKeepsModeBits) {
  for (const unsigned mode : {0600u, 0640u, 0606u}) {
    TempFolder folder;
    const std::string path = folder.File("config.ini");
    WriteBytes(path, std::string(5000, 'o'));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const std::string bytes = std::string(300000, 'n') + "end";
    EXPECT_EQ(ReplaceFileBytes(path, bytes), ReplaceResult::kReplaced);
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(ModeBits(path), mode);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
  }
}

TEST(ReplaceFileBytes, NewFileGetsModeOfUmask) {
  TempFolder folder;
  const mode_t saved = umask(027);
  const ReplaceResult written = ReplaceFileBytes(folder.File("config.ini"), "x");
  umask(saved);
  EXPECT_EQ(written, ReplaceResult::kReplaced);
  EXPECT_EQ(ModeBits(folder.File("config.ini")), 0640u);
}

TEST(ReplaceFileBytes, RelativePathIsInWorkingFolder) {
  TempFolder folder;
  const WorkingFolder inside(folder.Path());
  EXPECT_EQ(ReplaceFileBytes("config.ini", "x"), ReplaceResult::kReplaced);
  EXPECT_EQ(ReadBytes(folder.File("config.ini")), "x");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

TEST(ReplaceFileBytes, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, "old");
  ReplaceResult written = ReplaceResult::kReplaced;
  {
    const FileSizeLimit limit(100);
    written = ReplaceFileBytes(path, std::string(1000, 'n'));
  }
  EXPECT_EQ(written, ReplaceResult::kFailed);
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

TEST(ReplaceFileBytes, FileWritableByNobodyIsNotReplaced) {
  for (const unsigned mode : {0444u, 0400u, 0000u}) {
    TempFolder folder;
    const std::string path = folder.File("config.ini");
    WriteBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(ReplaceFileBytes(path, "new"), ReplaceResult::kFailed);
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
  }
}

}  // namespace
