/*
 * Saves records to real files and checks the exact bytes written, or the exact message and the
 * unchanged disk when a save fails. Successful saves come from a table of before and after
 * contents, followed by loads that read the result back. Failures go through ExpectSaveError,
 * which expects a ToolError with a given text. Cases that depend on the user or on mounts run in a
 * forked child that reports by exit code, because giving up root or remounting cannot be confined
 * to part of the test process.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_size_limit.h"
#include "platform/file_system.h"
#include "settings/ini_file.h"
#include "settings/ini_options.h"
#include "tests/support/temp_folder.h"
#include "text/tool_error.h"
#include "utf16_file.h"

namespace {

// The arguments follow the order in which a save writes new keys: name, MAC, UUID, MAJOR, MIMOR,
// IBSING.
TIniOptions Record(std::string name, std::string mac, std::string uuid, int32_t major,
                   int32_t minor, int32_t sing) {
  TIniOptions options;
  options.BtName = std::move(name);
  options.BtMac = std::move(mac);
  options.IbUuid = std::move(uuid);
  options.IbMajor = major;
  options.IbMinor = minor;
  options.IbSing = sing;
  return options;
}

// Stands before kSaveCases because that table copies it, and objects in one source file are
// initialized in order of definition.
const TIniOptions kPresets =
    Record("BTMAC", "11:22:33:44:55:66", "fda50693-a4e2-4fb1-afcf-c6eb07647825", 10001, 19641, -65);

struct SaveCase {
  const char* label;
  // An empty string is a different case: the file exists with no bytes in it.
  std::optional<std::string> before;  // nothing: no file yet
  TIniOptions record;
  std::string after;
};

// Rules the rows fix: a key already there keeps its place and spelling, but its line is rewritten
// without blanks around '=' and ends in CR LF, even in an LF file. Keys not found go after the
// last filled line of the section: with IBSING, Name and mac present, UUID, MAJOR and MIMOR come
// after mac and before the blank line. A file without a final line break gets one before a new
// section. Lines not concerned keep their bytes, invalid ones included, and a UTF-16LE file stays
// UTF-16LE.
const SaveCase kSaveCases[] = {
    {"first_save_creates_file", std::nullopt, kPresets,
     "[default]\r\nname=BTMAC\r\nMAC=11:22:33:44:55:66\r\n"
     "UUID=fda50693-a4e2-4fb1-afcf-c6eb07647825\r\nMAJOR=10001\r\nMIMOR=19641\r\nIBSING=-65\r\n"},
    {"integers_as_signed_decimal", std::nullopt, Record("", "", "", INT32_MIN, 0, INT32_MAX),
     "[default]\r\nname=\r\nMAC=\r\nUUID=\r\nMAJOR=-2147483648\r\nMIMOR=0\r\n"
     "IBSING=2147483647\r\n"},
    {"texts_as_held_untrimmed_unquoted", std::nullopt,
     // 蓝牙
     Record(" \xC0\xB6\xD1\xC0 ", "'m'", "a;b=c", 1, 2, 3),
     "[default]\r\nname= \xC0\xB6\xD1\xC0 \r\nMAC='m'\r\nUUID=a;b=c\r\nMAJOR=1\r\nMIMOR=2\r\n"
     "IBSING=3\r\n"},
    {"empty_existing_file", "", Record("n", "m", "u", 1, 2, 3),
     "[default]\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=3\r\n"},
    {"keys_replaced_in_place_other_lines_kept",
     "; written by hand\r\n[radio]\r\nname=Radio\r\n\r\n[Default]\r\n; last values\r\n"
     "IBSING = -70\r\nName=Old\r\nextra=keep\r\nmac=\"AA\"\r\n\r\n[tail]\r\nx=1\r\n",
     Record("n", "m", "u", 1, 2, 3),
     "; written by hand\r\n[radio]\r\nname=Radio\r\n\r\n[Default]\r\n; last values\r\n"
     "IBSING=3\r\nName=n\r\nextra=keep\r\nmac=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\n\r\n"
     "[tail]\r\nx=1\r\n"},
    {"no_final_newline_section_appended", "[other]\r\nk=v", Record("n", "m", "u", 1, 2, 3),
     "[other]\r\nk=v\r\n[default]\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\n"
     "IBSING=3\r\n"},
    {"no_final_newline_last_key_replaced",
     "[default]\r\nname=a\r\nMAC=b\r\nUUID=c\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=3",
     Record("n", "m", "u", 4, 5, 6),
     "[default]\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=4\r\nMIMOR=5\r\nIBSING=6\r\n"},
    {"lf_file_keeps_other_line_breaks", "[default]\nname=a\nMAJOR=1\n[x]\ny=2\n",
     Record("n", "m", "u", 4, 5, 6),
     "[default]\nname=n\r\nMAJOR=4\r\nMAC=m\r\nUUID=u\r\nMIMOR=5\r\nIBSING=6\r\n[x]\ny=2\n"},
    {"keys_without_value_filled", "[default]\r\nname\r\nMAC\r\n", Record("n", "m", "u", 1, 2, 3),
     "[default]\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=3\r\n"},
    {"header_without_bracket_keeps_its_keys", "[default\r\nname=old\r\n",
     Record("n", "m", "u", 1, 2, 3),
     "[default\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=3\r\n"},
    {"utf8_mark_kept_and_section_found", "\xEF\xBB\xBF[default]\r\nname=old\r\n",
     Record("n", "m", "u", 1, 2, 3),
     "\xEF\xBB\xBF[default]\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=3\r\n"},
    // 蓝牙 as the name: the file stays UTF-16LE, never gets code page 936 bytes
    {"utf16le_file_stays_utf16", Utf16LeFile(u"; 😀\r\n[default]\r\nname=old\r\n"),
     Record("\xC0\xB6\xD1\xC0", "m", "u", 1, 2, 3),
     Utf16LeFile(u"; 😀\r\n[default]\r\nname=蓝牙\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\n"
                 u"IBSING=3\r\n")},
    {"invalid_bytes_elsewhere_kept",
     "\xFF\x81\r\n[default]\r\nname=a\r\n[\xC9\xE8\xD6\xC3]\r\n\x80=\xFE\r\n",
     Record("n", "m", "u", 1, 2, 3),
     "\xFF\x81\r\n[default]\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=3\r\n"
     "[\xC9\xE8\xD6\xC3]\r\n\x80=\xFE\r\n"},
};

class IniOptionsSave : public testing::TestWithParam<SaveCase> {};

TEST_P(IniOptionsSave, WritesExactBytes) {
  const SaveCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  // Without a before value no file is made, so the save has to create it.
  if (c.before) WriteBytes(path, *c.before);
  // The case is const, so the save runs on a copy of its record.
  TIniOptions record = c.record;
  record.SaveIni(path);
  EXPECT_EQ(ReadBytes(path), c.after);
  // Any temporary used for the save must be gone afterwards.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

INSTANTIATE_TEST_SUITE_P(Files, IniOptionsSave, testing::ValuesIn(kSaveCases),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.label);
                         });

// Takes the fields one at a time so that a failure shows which one was changed.
void ExpectSame(const TIniOptions& a, const TIniOptions& b) {
  EXPECT_EQ(a.BtName, b.BtName);
  EXPECT_EQ(a.BtMac, b.BtMac);
  EXPECT_EQ(a.IbUuid, b.IbUuid);
  EXPECT_EQ(a.IbMajor, b.IbMajor);
  EXPECT_EQ(a.IbMinor, b.IbMinor);
  EXPECT_EQ(a.IbSing, b.IbSing);
}

TEST(IniOptionsSave, SavedRecordLoadsBack) {
  // 蓝牙设置 as the name; the file already holds other values and sections
  const TIniOptions records[] = {
      Record("\xC0\xB6\xD1\xC0\xC9\xE8\xD6\xC3", "AA-BB", "u-u", -1, 70000, INT32_MIN),
      Record("x", std::string(2047, 'm'), "", 0, 0, 0),
  };
  // 2047 bytes is the longest text a load gives back whole, so the second record tests the limit
  // of the round trip; its zeros and empty UUID must not turn into defaults.
  for (const TIniOptions& saved : records) {
    TempFolder folder;
    const std::string path = folder.File("config.ini");
    // Section [a] also has a name key, which must be neither changed nor read, and the line breaks
    // are mixed. MIMOR stands before name, so the keys are not in the order of a new file.
    WriteBytes(path, "[a]\r\nname=A\r\n[default]\nMIMOR=1\nname=old\n");
    TIniOptions first = saved;
    first.SaveIni(path);
    TIniOptions loaded;
    loaded.LoadIni(path);
    ExpectSame(loaded, saved);
  }
}

// The second save must find the lines of the first and replace them; appending would leave each
// key twice.
TEST(IniOptionsSave, SecondSaveChangesOnlyValues) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  TIniOptions record = kPresets;
  record.SaveIni(path);
  record.BtName = "Other";
  record.IbMajor = 4660;
  record.SaveIni(path);
  EXPECT_EQ(ReadBytes(path),
            "[default]\r\nname=Other\r\nMAC=11:22:33:44:55:66\r\n"
            "UUID=fda50693-a4e2-4fb1-afcf-c6eb07647825\r\nMAJOR=4660\r\nMIMOR=19641\r\n"
            "IBSING=-65\r\n");
}

// The message the operator sees when the save fails.
void ExpectSaveError(TIniOptions& record, const std::string& path, const std::string& message) {
  // Only ToolError is caught, so an exception of another type leaves the helper and fails the
  // test.
  try {
    record.SaveIni(path);
    ADD_FAILURE() << "save succeeded";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// The message the operator sees when the file may not be written: the path, then the step that
// failed and the system's reason.
void ExpectUnableToWrite(TIniOptions& record, const std::string& path, const std::string& cause) {
  // The cause stands on a line of its own below the path. Messages of another shape go to
  // ExpectSaveError directly.
  ExpectSaveError(record, path, "Unable to write to " + path + "\n" + cause);
}

// Kept as whole texts, since the step, the system's wording and the number all reach the operator.
// 13 is EACCES on Linux.
const std::string kFileRefused =
    "Checking that the file may be written failed: Permission denied (errno 13).";
const std::string kFolderRefused =
    "Checking that its folder takes a new file failed: Permission denied (errno 13).";

TEST(IniOptionsSave, ReadOnlyFileIsReportedAndUntouched) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  const std::string before = "[default]\r\nname=old\r\n";
  WriteBytes(path, before);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  TIniOptions record = kPresets;
  // Saved twice with the same record: the first refusal must leave nothing behind that changes the
  // second.
  for (int attempt = 0; attempt < 2; ++attempt) ExpectUnableToWrite(record, path, kFileRefused);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(ModeBits(path), 0444u);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

TEST(IniOptionsSave, MissingFolderIsReported) {
  TempFolder folder;
  // SaveIni does not make folders, so the missing one is reported and still missing afterwards.
  const std::string path = folder.File("missing") + "/config.ini";
  TIniOptions record = kPresets;
  ExpectUnableToWrite(
      record, path,
      "Checking that its folder takes a new file failed: No such file or directory (errno 2).");
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(IniOptionsSave, ReadOnlyFolderIsReported) {
  TempFolder folder;
  const std::string sub = folder.File("ro");
  ASSERT_EQ(mkdir(sub.c_str(), 0555), 0);
  TIniOptions record = kPresets;
  ExpectUnableToWrite(record, sub + "/config.ini", kFolderRefused);
  EXPECT_EQ(ModeBits(sub), 0555u);
  // The mode is checked above first, because this call changes it.
  chmod(sub.c_str(), 0755);
  EXPECT_TRUE(std::filesystem::is_empty(sub));
}

TEST(IniOptionsSave, FolderOfThatNameIsReported) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  TIniOptions record = kPresets;
  // Here the reason follows on the same line with no errno, as no system call failed: the entry is
  // simply of the wrong kind.
  ExpectSaveError(record, path, "Unable to write to " + path + ": not a regular file");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

// One save is one replacement: a write that fails part way leaves no key of the save written.
TEST(IniOptionsSave, FailedWriteLeavesEveryKeyAsItWas) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  // 500 bytes of UUID go past the limit of 200, while the short name and MAC lines would fit. A
  // save writing key by key would therefore leave those two changed before it failed.
  TIniOptions record = Record("n", "m", std::string(500, 'u'), 1, 2, 3);
  const std::string tooLarge = "Writing the temporary file failed: File too large (errno 27).";
  {
    // The first round has no file yet, so a failure must not leave a partial new one. The block
    // ends the limit before the next file is written.
    const FileSizeLimit limit(200);
    ExpectUnableToWrite(record, path, tooLarge);
  }
  EXPECT_TRUE(folder.Entries().empty());
  const std::string before = "[default]\r\nname=old\r\nMAC=old\r\n";
  WriteBytes(path, before);
  {
    // The second round has a file to lose: its old bytes must survive and no temporary may stay
    // beside it.
    const FileSizeLimit limit(200);
    ExpectUnableToWrite(record, path, tooLarge);
  }
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

// A null file is accepted and nothing is written; the record itself must not change either.
TEST(IniOptionsSave, WriteValuesWithoutFileDoesNothing) {
  TIniOptions record = kPresets;
  record.WriteValues(nullptr);
  ExpectSame(record, kPresets);
}

TEST(IniFile, OpeningTouchesNoDisk) {
  TempFolder folder;
  // Opening a file that does not exist is no error. Reads then give the default passed in, and
  // neither step creates the file.
  const TIniFile ini(folder.File("config.ini"));
  EXPECT_EQ(ini.FileName(), folder.File("config.ini"));
  EXPECT_EQ(ini.ReadString("default", "name", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("default", "MAJOR", 7), 7);
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(IniFile, ValueWithLineBreakIsRefusedAndFileKept) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  const std::string before = "[default]\r\nname=old\r\n";
  WriteBytes(path, before);
  TIniFile ini(path);
  try {
    // Written as it stands, this text would become two lines, "name=a" and "MAC=injected", and so
    // set a second key.
    ini.WriteString("default", "name", "a\r\nMAC=injected");
    // Handlers are tried in order, so a file error is caught by its own type before the general
    // handler below could take it. The value is at fault here, not the file.
    ADD_FAILURE() << "write succeeded";
  } catch (const EIniFileException&) {
    ADD_FAILURE() << "the file was blamed";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.Message(), "The value of 'name' holds a line break and was not saved");
  }
  // The refused value must not wait in memory for this call to write it.
  ini.UpdateFile();
  EXPECT_EQ(ReadBytes(path), before);
}

// A file that may be written but not read would lose its other lines if it were replaced.
// Root reads every file, so the save runs in a child that has given up root.
TEST(IniFile, UnreadableFileIsNotReplaced) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  const std::string before = "[other]\r\nkeep=1\r\n";
  WriteBytes(path, before);
  // 0200 allows writing but not reading, so a check for write permission alone would let the save
  // go on.
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  const bool root = geteuid() == 0;
  const uid_t nobody = 65534;
  // Once the child is nobody, it must own the file for 0200 to let it write, and the folder must
  // admit it. That leaves the denied read as the one cause of failure.
  if (root) {
    ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. A run
    // without root skips this step and saves as the current user.
    if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
    TIniFile ini(path);
    try {
      ini.WriteString("default", "name", "n");
    } catch (const ToolError& e) {
      const std::string cause = "Opening it failed: Permission denied (errno 13).";
      // _exit ends the child at once, without the destructors and exit handlers it inherited, so
      // the folder and the test report stay with the parent.
      _exit(e.Message() == "Unable to write to " + path + "\n" + cause ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only after a normal exit; a child ended by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: write succeeded, 2: wrong message, 3: no setuid";
  // Gives read permission back so that the contents can be compared.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
}

}  // namespace

namespace {

// Causes that a test can make, each with the cause line the operator reads under "Unable to
// write to <path>". `make` prepares the folder and gives the path saved to.
struct CauseCase {
  const char* label;
  // A plain function pointer is enough, since the lambdas in the table capture nothing. The folder
  // differs for each run, so the path cannot be stored in the table.
  std::string (*make)(const TempFolder& folder);
  const char* cause;
};

// "plain" is a regular file, so looking for a name below it gives ENOTDIR (20). A name of 300 + 4
// = 304 bytes is over the 255 that Linux file systems commonly allow, giving ENAMETOOLONG (36).
// The last file is one byte above kMostFileBytes, so its other lines could not be kept; growing it
// with resize_file leaves a hole instead of writing the bytes.
const CauseCase kCauseCases[] = {
    {"path_under_a_regular_file",
     [](const TempFolder& folder) {
       WriteBytes(folder.File("plain"), "x");
       return folder.File("plain/config.ini");
     },
     "Finding the file failed: Not a directory (errno 20)."},
    {"name_too_long",
     [](const TempFolder& folder) { return folder.File(std::string(300, 'n') + ".ini"); },
     "Finding the file failed: File name too long (errno 36)."},
    {"file_too_large_to_keep_its_other_lines",
     [](const TempFolder& folder) {
       const std::string path = folder.File("config.ini");
       WriteBytes(path, "[default]\r\n");
       std::filesystem::resize_file(path, kMostFileBytes + 1);
       return path;
     },
     "Reading it failed: File too large (errno 27)."},
};

class IniOptionsSaveCause : public testing::TestWithParam<CauseCase> {};

TEST_P(IniOptionsSaveCause, SecondLineNamesStepAndReason) {
  TempFolder folder;
  const std::string path = GetParam().make(folder);
  // Listed after make, so it includes what the case itself put there, and any later difference
  // comes from the save.
  const std::vector<std::string> before = folder.Entries();
  TIniOptions record = kPresets;
  ExpectUnableToWrite(record, path, GetParam().cause);
  EXPECT_EQ(folder.Entries(), before);  // no temporary left, nothing made
}

// The prefix "Causes/" keeps these instances apart from the plain test of the same suite name
// below.
INSTANTIATE_TEST_SUITE_P(Causes, IniOptionsSaveCause, testing::ValuesIn(kCauseCases),
                         [](const testing::TestParamInfo<CauseCase>& info) {
                           return std::string(info.param.label);
                         });

// A read-only file system stops root too. The save runs in a child with a mount namespace of its
// own, where the folder is bound read-only over itself.
TEST(IniOptionsSaveCause, ReadOnlyFileSystemIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  TempFolder folder;
  const std::string ro = folder.File("ro");
  ASSERT_TRUE(std::filesystem::create_directory(ro));
  // Written before the fork, while the folder can still be changed.
  WriteBytes(ro + "/config.ini", "[default]\r\nname=old\r\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The private remount of "/" keeps the later mounts from spreading to the parent's namespace.
    // Binding and making read-only take two calls because the kernel ignores MS_RDONLY on the
    // first bind. Any step that fails ends in code 3, which the parent turns into a skip.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      _exit(3);
    }
    const std::string erofs = " failed: Read-only file system (errno 30).";
    // One path exists and one does not, since each is refused by a different check: the first on
    // the file, the second on its folder.
    const std::pair<std::string, std::string> cases[] = {
        {ro + "/config.ini", "Checking that the file may be written" + erofs},
        {ro + "/new.ini", "Checking that its folder takes a new file" + erofs},
    };
    for (const auto& [path, cause] : cases) {
      try {
        TIniOptions record = kPresets;
        record.SaveIni(path);
        // Reached only when SaveIni returns, which it must not do here.
        _exit(1);
      } catch (const ToolError& e) {
        if (e.Message() != "Unable to write to " + path + "\n" + cause) _exit(2);
      }
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Some systems deny new mount namespaces even to root, so this says nothing about the save.
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: save succeeded, 2: wrong message";
  // The read-only mount existed only in the child's namespace, so the parent reads the folder
  // itself.
  EXPECT_EQ(ReadBytes(ro + "/config.ini"), "[default]\r\nname=old\r\n");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"ro"});
}

}  // namespace
