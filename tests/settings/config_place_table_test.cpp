// Where config.ini lives, decided once for loading and saving alike: beside the executable
// exactly while a save there succeeds, otherwise in the user's own file. One table of program
// folders, run through the real file functions of each system, with a user's three steps: start
// (the file beside the executable is the starting point), type a name and close, start again.
#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <sddl.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "settings/config_location.h"
#include "settings/ini_options.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Takes away every right to write the entry (a folder: to add or remove files in it) and gives
// it back at the end. On Windows the entry's permissions (no read-only attribute): a protected
// list that grants everyone reading and running it, and the right to change the list back. On
// POSIX the write bits, which count for root too.
class WritingRefused {
 public:
  explicit WritingRefused(std::string path) : path_(std::move(path)) { Set(false); }
  WritingRefused(const WritingRefused&) = delete;
  WritingRefused& operator=(const WritingRefused&) = delete;
  ~WritingRefused() { Set(true); }

 private:
  void Set(bool writable) {
#ifdef _WIN32
    // FR FX: read and run; WD: change the list; FA: all.
    const char* sddl = writable ? "D:P(A;OICI;FA;;;WD)" : "D:P(A;;FRFXWD;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const BOOL set = SetFileSecurityA(path_.c_str(), DACL_SECURITY_INFORMATION, descriptor);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    ASSERT_TRUE(set) << path_ << ": error " << error;
#else
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path_, writable ? fs::perms::owner_write : write,
                    writable ? fs::perm_options::add : fs::perm_options::remove);
#endif
  }

  std::string path_;
};

// The read-only attribute on Windows, the mode 0444 on POSIX.
void SetReadOnlyAttribute(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

enum class Beside { kMissing, kWritable, kReadOnlyAttribute, kRefusesWriting };

struct PlaceCase {
  const char* what;
  Beside beside;
  bool folderRefusesWriting;
  bool keptBeside;  // the one answer: a save beside the executable succeeds
};

const PlaceCase kPlaceCases[] = {
    {"writable file in a writable folder", Beside::kWritable, false, true},
    {"no file in a writable folder", Beside::kMissing, false, true},
    {"file with the read-only attribute", Beside::kReadOnlyAttribute, false, false},
    {"file that refuses writing", Beside::kRefusesWriting, false, false},
    // Written where it stands: the file itself takes writing.
    {"writable file in a folder that refuses writing", Beside::kWritable, true, true},
    // As installed under Program Files: neither the folder nor its file may be written.
    {"folder and its file refuse writing", Beside::kRefusesWriting, true, false},
    {"no file in a folder that refuses writing", Beside::kMissing, true, false},
};

const std::string kShipped = "[default]\r\nname=Shipped\r\n";

std::string NameLoadedFrom(const ConfigLocation& location) {
  TIniOptions options;
  options.BtName = "(presets)";
  options.LoadConfig(location);
  return options.BtName;
}

TEST(ConfigPlaceTable, LoadAndSaveAgreeOnWhereTheSettingsLive) {
  for (const PlaceCase& c : kPlaceCases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string app = folder.File("app");
    fs::create_directory(app);
    const ConfigLocation location = {app + "/config.ini", folder.File("user/bleconf/config.ini")};
    if (c.beside != Beside::kMissing) WriteBytes(location.besideExecutable, kShipped);
    if (c.beside == Beside::kReadOnlyAttribute) SetReadOnlyAttribute(location.besideExecutable);
    const std::vector<std::string> appEntries = EntriesOf(app);
    {
      std::vector<std::unique_ptr<WritingRefused>> refusals;
      if (c.beside == Beside::kRefusesWriting)
        refusals.push_back(std::make_unique<WritingRefused>(location.besideExecutable));
      if (c.folderRefusesWriting) refusals.push_back(std::make_unique<WritingRefused>(app));

      EXPECT_EQ(CanReplaceFile(location.besideExecutable), c.keptBeside);
      // 1. The first start shows the file beside the executable, or the presets without one.
      EXPECT_EQ(NameLoadedFrom(location), c.beside == Beside::kMissing ? "(presets)" : "Shipped");
      // 2. The user types a name and closes the window.
      TIniOptions typed;
      typed.LoadConfig(location);
      typed.BtName = "PerUser";
      typed.SaveConfig(location);
      // 3. The next start shows what the user typed, however often it is repeated.
      EXPECT_EQ(NameLoadedFrom(location), "PerUser");
      typed.SaveConfig(location);
      EXPECT_EQ(NameLoadedFrom(location), "PerUser");

      EXPECT_EQ(fs::exists(location.perUser), !c.keptBeside);
      if (c.keptBeside) {
        EXPECT_NE(ReadBytes(location.besideExecutable).find("name=PerUser\r\n"), std::string::npos);
      } else {
        EXPECT_NE(ReadFileBytes(location.perUser).bytes.value_or("").find("name=PerUser\r\n"),
                  std::string::npos);
        if (c.beside != Beside::kMissing) {
          EXPECT_EQ(ReadBytes(location.besideExecutable), kShipped);
        }
      }
      // No probe or temporary file is left beside the executable.
      std::vector<std::string> expected = appEntries;
      if (c.keptBeside && c.beside == Beside::kMissing) expected.push_back("config.ini");
      EXPECT_EQ(EntriesOf(app), expected);
    }
  }
}

}  // namespace
