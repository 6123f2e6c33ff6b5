/*
 * Runs the platform layer's file functions against the real Windows file system and compares what
 * they report with what is on disk. Most tests make a temporary folder, put entries into it, call
 * the functions and then look at the folder again. Paths travel as UTF-8 strings, and FsPath turns
 * them into std::filesystem paths where the standard library gives the second opinion. A table of
 * non-ASCII names drives two tests, one for the names on disk and one for the text shown to the
 * operator. The last tests follow a failure's step and system error code into its message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
  // Compares file identity, not spelling, so a difference in case or slashes between the build's
  // path and the system's does not matter.
  EXPECT_TRUE(fs::equivalent(FsPath(path), fs::path(WINDOWS_PLATFORM_TESTS_FILE))) << path;
}

TEST(GetAppPath, IsTheProgramFolderEndingInBackslash) {
  const std::string exe = ExecutablePath();
  // The + 1 keeps the backslash itself, so a file name can be appended directly, as the next check
  // does.
  EXPECT_EQ(GetAppPath(), exe.substr(0, exe.rfind('\\') + 1));
  EXPECT_TRUE(fs::equivalent(FsPath(GetAppPath() + "windows_platform_tests.exe"),
                             fs::path(WINDOWS_PLATFORM_TESTS_FILE)));
}

TEST(PerUserConfigFolder, IsBleconfInTheRoamingApplicationData) {
  const std::string folder = PerUserConfigFolder();
  EXPECT_TRUE(folder.ends_with("\\bleconf\\")) << folder;
  // Nine is the length of "\bleconf\" with both backslashes, so this looks at the parent folder.
  // The bleconf folder itself need not exist yet on the machine running the test.
  EXPECT_TRUE(fs::is_directory(FsPath(folder.substr(0, folder.size() - 9)))) << folder;
}

TEST(FileExists, OnlyEntriesThatAreNoFolder) {
  TempFolder folder;
  WriteBytes(folder.File("file"), "x");
  WriteBytes(folder.File("empty"), "");
  fs::create_directory(FsPath(folder.File("folder")));
  EXPECT_TRUE(FileExists(folder.File("file")));
  EXPECT_TRUE(FileExists(folder.File("empty")));
  EXPECT_FALSE(FileExists(folder.File("folder")));
  EXPECT_FALSE(FileExists(folder.File("missing")));
  // Here the folder on the way is missing too, which Windows reports with a different error code
  // than a missing file; both must come out as false.
  EXPECT_FALSE(FileExists(folder.File("missing\\file")));
}

TEST(KindOfEntry, RegularFileFolderDeviceOrNothing) {
  TempFolder folder;
  WriteBytes(folder.File("file"), "x");
  EXPECT_EQ(KindOfEntry(folder.File("file")), EntryKind::kRegularFile);
  EXPECT_EQ(KindOfEntry(folder.Path()), EntryKind::kOther);
  // The null device can be opened like a file, so a check that merely tries to open the path would
  // take it for a regular file.
  EXPECT_EQ(KindOfEntry("\\\\.\\NUL"), EntryKind::kOther);
  EXPECT_EQ(KindOfEntry(folder.File("missing")), EntryKind::kMissing);
}

TEST(CreateFolderOf, MakesEveryMissingFolderOnTheWay) {
  TempFolder folder;
  const std::string file = folder.Path() + "\\a\\b\\config.ini";
  EXPECT_TRUE(CreateFolderOf(file));
  EXPECT_TRUE(fs::is_directory(FsPath(folder.Path() + "\\a\\b")));
  EXPECT_TRUE(CreateFolderOf(file));  // already there
  WriteBytes(folder.File("plain"), "x");
  // A file stands where the folder would have to be, so success here would promise a place that
  // cannot hold config.ini.
  EXPECT_FALSE(CreateFolderOf(folder.File("plain") + "\\config.ini"));
}

TEST(ReadFileBytes, NothingForAFileAboveTheLimit) {
  TempFolder folder;
  // One byte above the limit is the smallest size that must be refused.
  WriteBytes(folder.File("huge"), std::string(kMostFileBytes + 1, 'h'));
  EXPECT_EQ(ReadFileBytes(folder.File("huge")).bytes, std::nullopt);
}

TEST(ReadFileBytes, GivesEveryByteAndNothingForMissingFileOrFolder) {
  TempFolder folder;
  // The length 8 is given because the constructor would otherwise stop at the NUL and keep just
  // "a".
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
  // The old content is far longer than the 19 bytes that replace it, so writing over it without
  // truncation would leave a tail of 'o' for the next comparison to find.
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
  // All three write bits go together, since Windows has a single read-only attribute and no
  // separate bits for owner, group and others.
  fs::permissions(FsPath(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);  // the read-only attribute
  EXPECT_FALSE(CanReplaceFile(path));
  EXPECT_EQ(ReplaceFileBytes(path, "new").result, ReplaceResult::kFailed);
  EXPECT_EQ(ReadBytes(path), "old");
  fs::create_directory(FsPath(folder.File("folder")));
  // A folder in the target's place has its own result, apart from the kFailed of a target that
  // cannot be written.
  EXPECT_EQ(ReplaceFileBytes(folder.File("folder"), "new").result, ReplaceResult::kNotRegularFile);
  EXPECT_FALSE(CanReplaceFile(folder.File("missing\\config.ini")));
  EXPECT_EQ(ReplaceFileBytes(folder.File("missing\\config.ini"), "new").result,
            ReplaceResult::kFailed);
  // The exact list shows that the refusals left no temporary file behind and did not create the
  // folder "missing".
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"config.ini", "folder"}));
}

// A path beyond ASCII, UTF-8 in the program: the folder and file names as they must stand on
// disk, and their code page 936 texts ('?' for a character without a form there).
struct NonAsciiPathCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // and must differ from row to row.
  const char* what;
  std::string folder;
  std::string file;
  std::string folderText;
  std::string fileText;
};

// A character without a form in code page 936 costs one '?' however long its encoding is. In the
// Emoji row the folder's first character becomes the two bytes C0 B6, and the second, four bytes
// in UTF-8 and two units in UTF-16, becomes a single '?'.
const NonAsciiPathCase kNonAsciiPathCases[] = {
    // 蓝牙\配置.ini: characters the ANSI code page 936 holds too.
    {"CodePage936", "\xE8\x93\x9D\xE7\x89\x99", "\xE9\x85\x8D\xE7\xBD\xAE.ini", "\xC0\xB6\xD1\xC0",
     "\xC5\xE4\xD6\xC3.ini"},
    // 한글\설정.ini: Hangul, which code page 936 does not hold.
    {"Hangul", "\xED\x95\x9C\xEA\xB8\x80", "\xEC\x84\xA4\xEC\xA0\x95.ini", "??", "??.ini"},
    // 蓝😀\📶.ini: characters beyond the basic plane (surrogate pairs in UTF-16).
    {"Emoji", "\xE8\x93\x9D\xF0\x9F\x98\x80", "\xF0\x9F\x93\xB6.ini", "\xC0\xB6?", "?.ini"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NonAsciiPathCase. Failures then show the row's short name in place of its raw contents.
void PrintTo(const NonAsciiPathCase& c, std::ostream* out) {
  *out << c.what;
}

class NonAsciiPathTest : public testing::TestWithParam<NonAsciiPathCase> {};

// The names in the folder (UTF-8), sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(folder))) {
    names.push_back(Utf8Path(entry.path().filename()));
  }
  // directory_iterator gives entries in no specified order, so they are sorted to make comparison
  // with a fixed list possible.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads from the current position until fread returns 0, which it does at the end of the file and
// on an error alike. The caller keeps ownership of the file and closes it.
std::string ReadAll(std::FILE* file) {
  std::string bytes;
  char chunk[256];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  return bytes;
}

// The steps build on each other: the entry is missing, its folder is made, the file is created,
// replaced, read, appended to and read again. ASSERT stands where later steps would have nothing
// to work on.
TEST_P(NonAsciiPathTest, EveryFileFunctionReachesTheNamedEntry) {
  const NonAsciiPathCase& c = GetParam();
  TempFolder temp;
  const std::string folder = temp.Path() + "\\" + c.folder;
  const std::string file = folder + "\\" + c.file;
  EXPECT_EQ(KindOfEntry(file), EntryKind::kMissing);
  EXPECT_FALSE(FileExists(file));

  ASSERT_TRUE(CreateFolderOf(file));
  // On disk the names are the characters themselves, not their bytes read in a code page.
  EXPECT_EQ(temp.Entries(), std::vector<std::string>{c.folder});
  // The folder must be seen as present but not as a file, which also shows that the lookup used
  // the same name the creation did.
  EXPECT_EQ(KindOfEntry(folder), EntryKind::kOther);
  EXPECT_FALSE(FileExists(folder));

  // Created, then replaced through a temporary file in the same folder.
  ASSERT_EQ(ReplaceFileBytes(file, "[default]\r\n").result, ReplaceResult::kReplaced);
  ASSERT_EQ(ReplaceFileBytes(file, "[default]\r\nname=A\r\n").result, ReplaceResult::kReplaced);
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{c.file});  // no temporary left
  EXPECT_EQ(ReadBytes(file), "[default]\r\nname=A\r\n");
  EXPECT_EQ(KindOfEntry(file), EntryKind::kRegularFile);
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(CanReplaceFile(file));
  EXPECT_EQ(ReadFileBytes(file).bytes, "[default]\r\nname=A\r\n");

  // Appending must reach the existing file: had the name been converted differently, "ab" would
  // quietly create a second file and the read below would miss the MAC line.
  std::FILE* append = OpenFile(file, "ab");
  ASSERT_NE(append, nullptr) << "errno " << errno;
  EXPECT_GE(std::fputs("MAC=1\n", append), 0);
  EXPECT_EQ(std::fclose(append), 0);
  std::FILE* read = OpenFile(file, "rb");
  ASSERT_NE(read, nullptr) << "errno " << errno;
  EXPECT_EQ(ReadAll(read), "[default]\r\nname=A\r\nMAC=1\n");  // binary: no CR added
  std::fclose(read);

  // Cleared first so that the ENOENT checked below comes from this OpenFile and is not left over
  // from an earlier call.
  errno = 0;
  EXPECT_EQ(OpenFile(folder + "\\missing.ini", "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_P(NonAsciiPathTest, PathAsTextAndMessagesGiveTheCodePage936Text) {
  const NonAsciiPathCase& c = GetParam();
  // The ASCII part must pass through unchanged while the folder and file names turn into their
  // code page 936 bytes.
  EXPECT_EQ(PathAsText("C:\\Program Files\\" + c.folder + "\\" + c.file),
            "C:\\Program Files\\" + c.folderText + "\\" + c.fileText);

  // A save into the missing folder is refused there, and its message names the path as text.
  TempFolder temp;
  const std::string& where = temp.Path();
  // The expected message below uses temp.Path() as it stands, which equals its code page 936 text
  // only when it is ASCII. A temporary folder under a non-ASCII user name would make that
  // comparison meaningless, so the test stops here.
  ASSERT_TRUE(std::all_of(where.begin(), where.end(), [](char b) { return (b & 0x80) == 0; }))
      << "the temporary folder's own path is not ASCII: " << where;
  const std::string file = temp.Path() + "\\" + c.folder + "\\" + c.file;
  const Replacement refused = ReplaceFileBytes(file, "x");
  EXPECT_EQ(refused.failure.failedStep, FileStep::kCheckFolder);
  const std::string firstLine =
      "Unable to write to " + temp.Path() + "\\" + c.folderText + "\\" + c.fileText + "\n";
  // Compares the first line alone, since what follows includes the system's own error text, which
  // depends on the language of Windows.
  EXPECT_EQ(UnableToWriteText(file, refused.failure).substr(0, firstLine.size()), firstLine);
  // The refused save must not have created the missing folder.
  EXPECT_TRUE(temp.Entries().empty());
}

// Names each run after its row, as in
// Names/NonAsciiPathTest.EveryFileFunctionReachesTheNamedEntry/Hangul.
INSTANTIATE_TEST_SUITE_P(Names, NonAsciiPathTest, testing::ValuesIn(kNonAsciiPathCases),
                         [](const testing::TestParamInfo<NonAsciiPathCase>& info) {
                           return std::string(info.param.what);
                         });

// The system's error codes the failures below answer (GetLastError).
constexpr int kAccessDenied = 5;     // ERROR_ACCESS_DENIED
constexpr int kPathNotFound = 3;     // ERROR_PATH_NOT_FOUND
constexpr int kAlreadyExists = 183;  // ERROR_ALREADY_EXISTS

// Error codes are equal only when both number and category match, so a cause holding the right
// number in the generic category would still fail the comparisons below.
std::error_code SystemError(int code) {
  return {code, std::system_category()};
}

// Each failure keeps the step that failed and the system's own error code, and the message
// the operator reads ends in the system's text for it.
TEST(ReplaceFileBytes, AFailureKeepsItsStepAndTheSystemsError) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, "old");
  fs::permissions(FsPath(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);  // the read-only attribute
  const Replacement readOnly = ReplaceFileBytes(path, "new");
  EXPECT_EQ(readOnly.failure.failedStep, FileStep::kCheckFile);
  EXPECT_EQ(readOnly.failure.cause, SystemError(kAccessDenied));
  const std::string message = UnableToWriteText(path, readOnly.failure);
  const std::string firstLines =
      "Unable to write to " + path + "\nChecking that the file may be written failed: ";
  EXPECT_EQ(message.substr(0, firstLines.size()), firstLines);
  // SystemErrorText leaves out the system's closing full stop because its number follows, so the
  // message adds one at the very end.
  EXPECT_EQ(message.substr(firstLines.size()), SystemErrorText(SystemError(kAccessDenied)) + ".");

  const Replacement noFolder = ReplaceFileBytes(folder.File("missing\\config.ini"), "new");
  EXPECT_EQ(noFolder.failure.failedStep, FileStep::kCheckFolder);
  EXPECT_EQ(noFolder.failure.cause, SystemError(kPathNotFound));

  WriteBytes(folder.File("plain"), "x");
  // The name "plain" is already taken by a file, and Windows answers an attempt to create a folder
  // there with "already exists". That answer must be kept as a failure here, though it would be
  // harmless if the entry were a folder.
  const FileResult made = CreateFolderOf(folder.File("plain") + "\\sub\\config.ini");
  EXPECT_EQ(made.failedStep, FileStep::kCreateFolder);
  EXPECT_EQ(made.cause, SystemError(kAlreadyExists));
}

// FormatMessage's text, without its line break and closing full stop, and the code's number.
TEST(SystemErrorText, IsTheSystemsTextAndTheNumber) {
  for (const int code : {kAccessDenied, kPathNotFound}) {
    const std::string text = SystemErrorText(SystemError(code));
    const std::string number = " (error " + std::to_string(code) + ")";
    // Guards the unsigned subtractions below, which would wrap around on a shorter text. For code
    // 5 the number part " (error 5)" has 10 characters, so the text needs at least 14.
    ASSERT_GT(text.size(), number.size() + 3) << text;
    EXPECT_EQ(text.substr(text.size() - number.size()), number);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // Thirteen is the length of "Unknown error", the generic wording that would mean the system's
    // text was not found.
    EXPECT_NE(text.substr(0, 13), "Unknown error") << text;
    // Looks at the last character before the number part, where the system's full stop would have
    // stood.
    EXPECT_NE(text[text.size() - number.size() - 1], '.') << text;
  }
  EXPECT_NE(SystemErrorText(SystemError(kAccessDenied)),
            SystemErrorText(SystemError(kPathNotFound)));
}

}  // namespace
