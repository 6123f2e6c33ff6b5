// Where config.ini is read from and saved to: beside the executable while that file can be
// written, otherwise the user's own file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "settings/config_location.h"
#include "settings/ini_options.h"
#include "tests/support/temp_folder.h"
#include "text/tool_error.h"

namespace {

namespace fs = std::filesystem;

TIniOptions Named(const std::string& name) {
  TIniOptions options;
  options.BtName = name;
  options.BtMac = "m";
  options.IbUuid = "u";
  options.IbMajor = 1;
  options.IbMinor = 2;
  options.IbSing = 3;
  return options;
}

// The file a save of Named(name) creates.
std::string SixKeys(const std::string& name) {
  return "[default]\r\nname=" + name + "\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\nIBSING=3\r\n";
}

// A program folder and a home folder whose settings folder does not exist yet.
class ConfigPlaces : public testing::Test {
 protected:
  ConfigPlaces() {
    fs::create_directory(AppFolder());
    location_ = {AppFolder() + "/config.ini", folder_.File("home/.config/bleconf/config.ini")};
  }

  std::string AppFolder() const { return folder_.File("app"); }
  std::string UserFolder() const { return folder_.File("home/.config/bleconf"); }
  const std::string& Beside() const { return location_.besideExecutable; }
  const std::string& PerUser() const { return location_.perUser; }

  void PutBeside(const std::string& bytes, unsigned mode = 0644) {
    WriteBytes(Beside(), bytes);
    ASSERT_EQ(chmod(Beside().c_str(), mode), 0);
  }
  void PutPerUser(const std::string& bytes) {
    ASSERT_TRUE(CreateFolderOf(PerUser()));
    WriteBytes(PerUser(), bytes);
  }
  void LockAppFolder() { ASSERT_EQ(chmod(AppFolder().c_str(), 0555), 0); }

  std::string LoadedName() {
    TIniOptions options;
    options.BtName = "untouched";
    options.LoadConfig(location_);
    return options.BtName;
  }

  // The message of a save that fails.
  std::string SaveError(TIniOptions record) {
    try {
      record.SaveConfig(location_);
    } catch (const ToolError& e) {
      return e.Message();
    }
    return "saved";
  }

  TempFolder folder_;
  ConfigLocation location_;
};

const std::string kBeside = "[default]\r\nname=Beside\r\n";
const std::string kUser = "[default]\r\nname=User\r\n";

TEST_F(ConfigPlaces, WritableBesideIsReadEvenWithUserFile) {
  PutBeside(kBeside);
  PutPerUser(kUser);
  EXPECT_EQ(LoadedName(), "Beside");
}

TEST_F(ConfigPlaces, WritableBesideInReadOnlyFolderIsRead) {
  PutBeside(kBeside);
  PutPerUser(kUser);
  LockAppFolder();
  EXPECT_EQ(LoadedName(), "Beside");
}

TEST_F(ConfigPlaces, ReadOnlyBesideGivesWayToUserFile) {
  PutBeside(kBeside, 0444);
  PutPerUser(kUser);
  EXPECT_EQ(LoadedName(), "User");
}

TEST_F(ConfigPlaces, ReadOnlyBesideIsReadWithoutUserFile) {
  PutBeside(kBeside, 0444);
  EXPECT_EQ(LoadedName(), "Beside");
  ASSERT_TRUE(CreateFolderOf(PerUser()));
  ASSERT_EQ(mkfifo(PerUser().c_str(), 0666), 0);  // a FIFO is no user file
  EXPECT_EQ(LoadedName(), "Beside");
}

TEST_F(ConfigPlaces, ReadOnlyFolderWithoutBesideReadsUserFile) {
  LockAppFolder();
  EXPECT_EQ(LoadedName(), "untouched");
  PutPerUser(kUser);
  EXPECT_EQ(LoadedName(), "User");
}

TEST_F(ConfigPlaces, FifoBesideIsMissing) {
  ASSERT_EQ(mkfifo(Beside().c_str(), 0666), 0);
  EXPECT_EQ(LoadedName(), "untouched");
  PutPerUser(kUser);
  EXPECT_EQ(LoadedName(), "User");
}

// A file too big to read is never replaced, so it cannot take a save either.
TEST_F(ConfigPlaces, BesideTooBigToReadGivesWayToUserFile) {
  PutBeside("");
  fs::resize_file(Beside(), kMostFileBytes + 1);  // sparse: takes no disk space
  Named("n").SaveConfig(location_);
  EXPECT_EQ(ReadBytes(PerUser()), SixKeys("n"));
  EXPECT_EQ(fs::file_size(Beside()), kMostFileBytes + 1);
  EXPECT_EQ(LoadedName(), "n");
}

TEST_F(ConfigPlaces, WithoutUserLocationBesideIsRead) {
  PutBeside(kBeside, 0444);
  location_.perUser.clear();
  EXPECT_EQ(LoadedName(), "Beside");
}

TEST_F(ConfigPlaces, WritableBesideIsSavedAndNoUserFolderMade) {
  PutBeside(kBeside);
  Named("n").SaveConfig(location_);
  EXPECT_EQ(ReadBytes(Beside()), SixKeys("n"));
  EXPECT_FALSE(fs::exists(folder_.File("home")));
}

TEST_F(ConfigPlaces, WritableBesideInReadOnlyFolderIsSavedInPlace) {
  PutBeside(kBeside);
  LockAppFolder();
  Named("n").SaveConfig(location_);
  EXPECT_EQ(ReadBytes(Beside()), SixKeys("n"));
  EXPECT_FALSE(fs::exists(folder_.File("home")));
}

// The user's file starts as a copy of the file beside the executable, so other sections stay.
TEST_F(ConfigPlaces, ReadOnlyBesideSavesToNewUserFile) {
  const std::string before = "[radio]\r\nx=1\r\n[default]\r\nname=old\r\n";
  PutBeside(before, 0444);
  Named("n").SaveConfig(location_);
  EXPECT_EQ(ReadBytes(Beside()), before);
  EXPECT_EQ(ModeBits(UserFolder()), 0700u);
  EXPECT_EQ(ReadBytes(PerUser()),
            "[radio]\r\nx=1\r\n[default]\r\nname=n\r\nMAC=m\r\nUUID=u\r\nMAJOR=1\r\nMIMOR=2\r\n"
            "IBSING=3\r\n");
  EXPECT_EQ(LoadedName(), "n");
  // The next save changes the user's file only.
  Named("again").SaveConfig(location_);
  EXPECT_EQ(ReadBytes(Beside()), before);
  EXPECT_EQ(LoadedName(), "again");
}

TEST_F(ConfigPlaces, ReadOnlyFolderSavesToUserFile) {
  LockAppFolder();
  Named("n").SaveConfig(location_);
  EXPECT_EQ(ReadBytes(PerUser()), SixKeys("n"));
  EXPECT_TRUE(fs::is_empty(AppFolder()));
}

TEST_F(ConfigPlaces, FifoBesideSavesToUserFile) {
  ASSERT_EQ(mkfifo(Beside().c_str(), 0666), 0);
  Named("n").SaveConfig(location_);
  EXPECT_EQ(ReadBytes(PerUser()), SixKeys("n"));
  EXPECT_EQ(KindOfEntry(Beside()), EntryKind::kOther);
}

TEST_F(ConfigPlaces, NoPlaceNamesTheUserFile) {
  PutBeside(kBeside, 0444);
  fs::create_directory(folder_.File("home"));
  ASSERT_EQ(chmod(folder_.File("home").c_str(), 0555), 0);
  // The per-user folder cannot be made: that step is the cause.
  EXPECT_EQ(SaveError(Named("n")),
            "Unable to write to " + PerUser() +
                "\nCreating its folder failed: Permission denied (errno 13).");
  EXPECT_EQ(ReadBytes(Beside()), kBeside);
  EXPECT_TRUE(fs::is_empty(folder_.File("home")));
}

TEST_F(ConfigPlaces, NoUserLocationNamesTheFileBeside) {
  PutBeside(kBeside, 0444);
  location_.perUser.clear();
  EXPECT_EQ(SaveError(Named("n")),
            "Unable to write to " + Beside() +
                "\nChecking that the file may be written failed: Permission denied (errno 13).");
  EXPECT_EQ(ReadBytes(Beside()), kBeside);
}

// The message is a code page 936 text: a folder named in Chinese reads right in the error box.
TEST_F(ConfigPlaces, PathInMessageIsCodePageText) {
  const std::string chinese = folder_.File("\xE8\x93\x9D\xE7\x89\x99\xE5\xB7\xA5\xE5\x85\xB7");
  fs::create_directory(chinese);
  ASSERT_EQ(chmod(chinese.c_str(), 0555), 0);
  location_ = {chinese + "/config.ini", ""};
  EXPECT_EQ(SaveError(Named("n")),
            "Unable to write to " + folder_.Path() +
                "/\xC0\xB6\xD1\xC0\xB9\xA4\xBE\xDF/config.ini\n"
                "Checking that its folder takes a new file failed: Permission denied (errno 13).");
}

// A line break is the value's fault, not the file's: nothing is written anywhere.
TEST_F(ConfigPlaces, ValueWithLineBreakIsRefusedBeforeAnyPlace) {
  for (const unsigned mode : {0644u, 0444u}) {
    PutBeside(kBeside, mode);
    TIniOptions record = Named("n");
    record.IbUuid = "u\r\nMAJOR=9";
    EXPECT_EQ(SaveError(record), "The value of 'UUID' holds a line break and was not saved");
    EXPECT_EQ(ReadBytes(Beside()), kBeside);
    EXPECT_FALSE(fs::exists(folder_.File("home")));
    ASSERT_EQ(chmod(Beside().c_str(), 0644), 0);
  }
}

TEST(DefaultConfigLocation, BesideTheProgramAndInTheUserFolder) {
  const ConfigLocation location = DefaultConfigLocation();
  EXPECT_EQ(location.besideExecutable, GetAppPath() + "config.ini");
  const std::string folder = PerUserConfigFolder();
  EXPECT_EQ(location.perUser, folder.empty() ? "" : folder + "config.ini");
}

// A config.ini that a root run left behind (owned by root, 0644) cannot be written by the user,
// whatever its mode says to root. The save runs in a child that has given up root.
TEST(ConfigPlacesAsUser, RootOwnedBesideGivesWayToUserFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a root-owned file";
  TempFolder folder;
  const uid_t nobody = 65534;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  fs::create_directory(folder.File("app"));
  ASSERT_EQ(chmod(folder.File("app").c_str(), 0777), 0);  // the user may write the folder
  fs::create_directory(folder.File("home"));
  ASSERT_EQ(chown(folder.File("home").c_str(), nobody, nobody), 0);
  const ConfigLocation location = {folder.File("app/config.ini"),
                                   folder.File("home/.config/bleconf/config.ini")};
  WriteBytes(location.besideExecutable, kBeside);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
    try {
      Named("n").SaveConfig(location);
      TIniOptions loaded;
      loaded.LoadConfig(location);
      _exit(loaded.BtName == "n" ? 0 : 2);
    } catch (const ToolError&) {
      _exit(1);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: save failed, 2: not read back, 3: no setuid";
  EXPECT_EQ(ReadBytes(location.besideExecutable), kBeside);
  EXPECT_EQ(ReadBytes(location.perUser), SixKeys("n"));
}

}  // namespace
