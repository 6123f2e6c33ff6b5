/*
 * Runs the path and file helpers against the real file system, mostly in a fresh TempFolder, and
 * compares their answers with what is then on disk. The working folder, umask, file size limit and
 * environment variables belong to the whole process, so a test changes them through a scoped
 * object or puts them back at once; otherwise later tests would run under them. Several
 * replacement tests also list the folder's entries, which would show a temporary file left behind.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "settings/ini_options.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Returns to the working folder of the test when it ends.
class WorkingFolder {
 public:
  // The initializer list runs before the body, so saved_ holds the old folder before
  // current_path(path) changes it.
  explicit WorkingFolder(const std::string& path) : saved_(fs::current_path()) {
    fs::current_path(path);
  }
  ~WorkingFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(ExecutablePath, IsThisTestProgramWhateverTheWorkingFolder) {
  // Taken before the folder changes, because canonical() resolves a relative path against the
  // working folder. It also resolves symbolic links, so the helper has to give the resolved path.
  const std::string expected = fs::canonical(SETTINGS_TESTS_FILE).string();
  EXPECT_EQ(ExecutablePath(), expected);
  const WorkingFolder elsewhere("/");
  EXPECT_EQ(ExecutablePath(), expected);
}

TEST(GetAppPath, IsTheProgramFolderEndingInSlash) {
  const std::string expected = fs::canonical(SETTINGS_TESTS_FILE).parent_path().string() + "/";
  // From "/" a path built from a relative program name would lead elsewhere.
  const WorkingFolder elsewhere("/");
  EXPECT_EQ(GetAppPath(), expected);
}

TEST(FileExists, OnlyEntriesThatAreNoFolder) {
  TempFolder folder;
  WriteBytes(folder.File("file"), "x");
  WriteBytes(folder.File("empty"), "");
  fs::create_directory(folder.File("folder"));
  // The link is expected to count as its target: a link to a regular file exists as a file.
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
  // The length 7 is given because the constructor would otherwise stop at the zero byte after 'a'.
  // Zero, CR, LF and 0xFF would each show a reader that works on text instead of bytes.
  std::string bytes("a\0b\r\n\r\xFF", 7);
  bytes += std::string(200000, 'z');
  WriteBytes(folder.File("file"), bytes);
  EXPECT_EQ(ReadFileBytes(folder.File("file")).bytes, bytes);
}

TEST(ReadFileBytes, NothingForMissingFileOrFolder) {
  TempFolder folder;
  // Comparing with nullopt tells "could not be read" from an empty file, which would give an empty
  // string.
  EXPECT_EQ(ReadFileBytes(folder.File("missing")).bytes, std::nullopt);
  EXPECT_EQ(ReadFileBytes(folder.Path()).bytes, std::nullopt);
}

TEST(ReplaceFileBytes, ReplacesWholeContentsAndKeepsModeBits) {
  // With a common umask of 022 a new file asked for as 0606 would become 0604, so the mode has to
  // be carried over from the old file instead of coming from the umask.
  for (const unsigned mode : {0600u, 0640u, 0606u}) {
    TempFolder folder;
    const std::string path = folder.File("config.ini");
    WriteBytes(path, std::string(5000, 'o'));
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const std::string bytes = std::string(300000, 'n') + "end";
    EXPECT_EQ(ReplaceFileBytes(path, bytes).result, ReplaceResult::kReplaced);
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(ModeBits(path), mode);
    // A single entry proves that the replacement left no second file beside the target.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
  }
}

TEST(ReplaceFileBytes, NewFileGetsModeOfUmask) {
  TempFolder folder;
  // Creating with 0666 under umask 027 gives 0666 & ~027 = 0640. The result is stored first so
  // that the umask is back before any check runs.
  const mode_t saved = umask(027);
  const ReplaceResult written = ReplaceFileBytes(folder.File("config.ini"), "x").result;
  umask(saved);
  EXPECT_EQ(written, ReplaceResult::kReplaced);
  EXPECT_EQ(ModeBits(folder.File("config.ini")), 0640u);
}

TEST(ReplaceFileBytes, RelativePathIsInWorkingFolder) {
  TempFolder folder;
  // Declared after the TempFolder and so destroyed before it: the process has left the folder by
  // the time the TempFolder object ends.
  const WorkingFolder inside(folder.Path());
  EXPECT_EQ(ReplaceFileBytes("config.ini", "x").result, ReplaceResult::kReplaced);
  EXPECT_EQ(ReadBytes(folder.File("config.ini")), "x");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

TEST(ReplaceFileBytes, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, "old");
  ReplaceResult written = ReplaceResult::kReplaced;
  {
    // 1000 bytes against a limit of 100 make the write stop part way. The inner block ends the
    // limit before the checks, since it covers other files the process writes too.
    const FileSizeLimit limit(100);
    written = ReplaceFileBytes(path, std::string(1000, 'n')).result;
  }
  EXPECT_EQ(written, ReplaceResult::kFailed);
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

TEST(ReplaceFileBytes, FileWritableByNobodyIsNotReplaced) {
  // None of these modes has a write bit for owner, group or others.
  for (const unsigned mode : {0444u, 0400u, 0000u}) {
    TempFolder folder;
    const std::string path = folder.File("config.ini");
    WriteBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(ReplaceFileBytes(path, "new").result, ReplaceResult::kFailed);
    // Read permission has to come back first, as 0400 and 0000 differ here: an ordinary owner
    // could not open the 0000 file for the comparison.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
  }
}

// Sets or removes an environment variable while the object lives.
class ScopedVariable {
 public:
  // A null value removes the variable, while "" sets it to an empty text; the cases below need
  // both. Only the pointer to the name is kept, so the name must outlive the object.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the text getenv points to may change with the setenv or
    // unsetenv that follows.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  // A variable that was not set before is removed again, not left as an empty one.
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set at construction.
  std::optional<std::string> saved_;
};

// Gives an empty string when the user database has no entry. The text is copied out at once
// because getpwuid may reuse its storage.
std::string HomeOfThisUser() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_dir : "";
}

struct PerUserCase {
  const char* label;
  const char* configHome;  // nullptr: not set
  const char* home;
  std::string expected;  // empty: the user database's home + "/.config/bleconf/"
};

// The order of choice the rows fix: an absolute XDG_CONFIG_HOME, then an absolute HOME, then the
// user database. Relative or empty values are passed over, and a closing slash is not doubled:
// "/x/cfg" and "/x/cfg/" both give "/x/cfg/bleconf/".
const PerUserCase kPerUserCases[] = {
    {"config_home", "/x/cfg", "/h", "/x/cfg/bleconf/"},
    {"config_home_with_slash", "/x/cfg/", "/h", "/x/cfg/bleconf/"},
    {"relative_config_home_ignored", "cfg", "/h", "/h/.config/bleconf/"},
    {"empty_config_home_ignored", "", "/h", "/h/.config/bleconf/"},
    {"home", nullptr, "/h", "/h/.config/bleconf/"},
    {"home_with_slash", nullptr, "/h/", "/h/.config/bleconf/"},
    {"no_home_uses_user_database", nullptr, nullptr, ""},
    {"relative_home_uses_user_database", nullptr, "h", ""},
};

class PerUserConfigFolderTest : public testing::TestWithParam<PerUserCase> {};

TEST_P(PerUserConfigFolderTest, FollowsTheEnvironment) {
  const PerUserCase& c = GetParam();
  const ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
  const ScopedVariable home("HOME", c.home);
  // The last fallback depends on who runs the test, so it is worked out here: a home of "/home/u"
  // gives "/home/u/.config/bleconf/".
  const std::string expected = c.expected.empty()
                                   ? fs::path(HomeOfThisUser() + "/").string() + ".config/bleconf/"
                                   : c.expected;
  EXPECT_EQ(PerUserConfigFolder(), expected);
}

INSTANTIATE_TEST_SUITE_P(Environments, PerUserConfigFolderTest, testing::ValuesIn(kPerUserCases),
                         [](const testing::TestParamInfo<PerUserCase>& info) {
                           // The label becomes part of the test name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.label);
                         });

TEST(CreateFolderOf, CreatesMissingFoldersForTheUserOnly) {
  TempFolder folder;
  // Three levels are missing at once; the outermost and innermost are both checked for 0700.
  const std::string file = folder.File("a/b/bleconf/config.ini");
  EXPECT_TRUE(CreateFolderOf(file));
  EXPECT_TRUE(fs::is_directory(folder.File("a/b/bleconf")));
  EXPECT_EQ(ModeBits(folder.File("a")), 0700u);
  EXPECT_EQ(ModeBits(folder.File("a/b/bleconf")), 0700u);
  // Only the folders are made, never the file named at the end of the path.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(CreateFolderOf(file));  // already there
}

TEST(CreateFolderOf, FileInTheWayFails) {
  TempFolder folder;
  WriteBytes(folder.File("a"), "x");
  // The folder needed is "a/b", but "a" is a regular file, so the system reports ENOTDIR when "b"
  // is to be made below it.
  const FileResult result = CreateFolderOf(folder.File("a/b/config.ini"));
  EXPECT_FALSE(result);
  EXPECT_EQ(result.failedStep, FileStep::kCreateFolder);
  EXPECT_EQ(result.cause, std::errc::not_a_directory);
  EXPECT_EQ(ReadBytes(folder.File("a")), "x");
}

TEST(CreateFolderOf, ReadOnlyFolderTakesNoNewFolder) {
  TempFolder folder;
  fs::create_directory(folder.File("ro"));
  // Making an entry in a folder needs its write bit, which 0555 lacks.
  ASSERT_EQ(chmod(folder.File("ro").c_str(), 0555), 0);
  const FileResult result = CreateFolderOf(folder.File("ro/a/config.ini"));
  EXPECT_FALSE(result);
  EXPECT_EQ(result.failedStep, FileStep::kCreateFolder);
  EXPECT_EQ(result.cause, std::errc::permission_denied);
  EXPECT_TRUE(fs::is_empty(folder.File("ro")));
}

// File names are UTF-8 on this system; the tool's messages are code page 936.
TEST(PathAsText, IsCodePageText) {
  // 蓝牙工具 in UTF-8, then in code page 936
  EXPECT_EQ(PathAsText("/opt/\xE8\x93\x9D\xE7\x89\x99\xE5\xB7\xA5\xE5\x85\xB7/config.ini"),
            "/opt/\xC0\xB6\xD1\xC0\xB9\xA4\xBE\xDF/config.ini");
  // The four bytes of the emoji are one character without a code page 936 form and give one '?';
  // the lone 0xFF is not valid UTF-8 and gives one as well.
  EXPECT_EQ(PathAsText("/opt/\xF0\x9F\x98\x80/\xFF.ini"), "/opt/?/?.ini");
}

}  // namespace
