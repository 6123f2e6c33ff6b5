// Replacing a profile file: through symbolic links, in place where the folder takes no
// temporary file, and clearing the temporaries that killed saves left behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Tells an overwrite in place from a replacement: writing into a file keeps its inode number,
// while renaming a new file over it brings another one.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return info.st_ino;
}

TEST(ReplaceThroughLink, TargetReplacedAndLinkKept) {
  TempFolder folder;
  fs::create_directory(folder.File("real"));
  const std::string target = folder.File("real/settings.ini");
  WriteBytes(target, "old");
  // Differs from the 0644 that a new file gets under the common umask 022, so the check below
  // shows that the mode was carried over.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // config.ini -> hop -> real/settings.ini, with a relative and an absolute link
  fs::create_symlink(target, folder.File("hop"));
  fs::create_symlink("hop", folder.File("config.ini"));
  EXPECT_TRUE(CanReplaceFile(folder.File("config.ini")));
  EXPECT_EQ(ReplaceFileBytes(folder.File("config.ini"), "new").result, ReplaceResult::kReplaced);
  EXPECT_TRUE(fs::is_symlink(folder.File("config.ini")));
  // The link's own text is compared too, since a link rewritten to point straight at the target
  // would still pass is_symlink.
  EXPECT_EQ(fs::read_symlink(folder.File("config.ini")), "hop");
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(ModeBits(target), 0640u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"config.ini", "hop", "real"}));
  EXPECT_EQ(fs::directory_iterator(folder.File("real"))->path().filename(), "settings.ini");
}

TEST(ReplaceThroughLink, DanglingLinkCreatesItsTarget) {
  TempFolder folder;
  fs::create_directory(folder.File("real"));
  fs::create_symlink("real/settings.ini", folder.File("config.ini"));
  EXPECT_TRUE(CanReplaceFile(folder.File("config.ini")));
  EXPECT_EQ(ReplaceFileBytes(folder.File("config.ini"), "new").result, ReplaceResult::kReplaced);
  EXPECT_TRUE(fs::is_symlink(folder.File("config.ini")));
  EXPECT_EQ(ReadBytes(folder.File("real/settings.ini")), "new");
}

TEST(ReplaceThroughLink, DanglingLinkIntoMissingFolderFails) {
  TempFolder folder;
  fs::create_symlink("missing/settings.ini", folder.File("config.ini"));
  // The folder that the link points into is not created on the way, so the check and the save both
  // refuse, and the link stays as it was.
  EXPECT_FALSE(CanReplaceFile(folder.File("config.ini")));
  EXPECT_EQ(ReplaceFileBytes(folder.File("config.ini"), "new").result, ReplaceResult::kFailed);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
  EXPECT_TRUE(fs::is_symlink(folder.File("config.ini")));
}

TEST(ReplaceThroughLink, LoopFails) {
  TempFolder folder;
  fs::create_symlink("other", folder.File("config.ini"));
  fs::create_symlink("config.ini", folder.File("other"));
  EXPECT_EQ(ReplaceFileBytes(folder.File("config.ini"), "new").result, ReplaceResult::kFailed);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"config.ini", "other"}));
}

// A folder whose mode grants writing to nobody takes no temporary file, for root too.
class ReadOnlyFolder : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Folder());
    path_ = Folder() + "/config.ini";
  }
  // Runs before folder_ is destroyed, so the folder is writable again by then; without write
  // permission an ordinary user cannot remove its entries.
  void TearDown() override { chmod(Folder().c_str(), 0755); }
  std::string Folder() const { return folder_.File("ro"); }
  // Call it after the test's files are in place. Mode 0555 keeps reading and searching, so the
  // folder can still be listed and the files in it opened.
  void Lock() { ASSERT_EQ(chmod(Folder().c_str(), 0555), 0); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder()))
      names.push_back(entry.path().filename());
    return names;
  }

  TempFolder folder_;
  std::string path_;
};

TEST_F(ReadOnlyFolder, WritableFileIsOverwrittenInPlace) {
  // One text longer than the 300 old bytes and one shorter. With "short" the file must also be cut
  // to 5 bytes, or 295 old ones would remain behind them.
  for (const std::string& bytes : {std::string(5000, 'n'), std::string("short")}) {
    // The round before left the folder locked.
    chmod(Folder().c_str(), 0755);
    WriteBytes(path_, std::string(300, 'o'));
    Lock();
    const ino_t inode = InodeOf(path_);
    EXPECT_TRUE(CanReplaceFile(path_));
    EXPECT_EQ(ReplaceFileBytes(path_, bytes).result, ReplaceResult::kReplaced);
    EXPECT_EQ(ReadBytes(path_), bytes);
    EXPECT_EQ(InodeOf(path_), inode);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
  }
}

// Growing fails past a file size limit before any old byte changes; a shorter text fails
// part way through the old bytes, which are then written back.
TEST_F(ReadOnlyFolder, FailedInPlaceWriteKeepsOldBytes) {
  struct Case {
    std::string old;
    std::string bytes;
  };
  // With the limit of 100, the first case has to grow from 3 to 1000 bytes and is refused with
  // "old" untouched. The second needs no growth, 200 bytes over 300, but fails once writing
  // reaches byte 100, so the first bytes have already changed and must be restored.
  for (const Case& c :
       {Case{"old", std::string(1000, 'n')}, Case{std::string(300, 'o'), std::string(200, 'n')}}) {
    chmod(Folder().c_str(), 0755);
    WriteBytes(path_, c.old);
    Lock();
    ReplaceResult result = ReplaceResult::kReplaced;
    {
      // Lives only in this block: the next round's setup writes 300 bytes, which the limit would
      // refuse.
      const FileSizeLimit limit(100);
      result = ReplaceFileBytes(path_, c.bytes).result;
    }
    EXPECT_EQ(result, ReplaceResult::kFailed);
    EXPECT_EQ(ReadBytes(path_), c.old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
  }
}

TEST_F(ReadOnlyFolder, MissingOrReadOnlyFileCannotBeWritten) {
  Lock();
  EXPECT_FALSE(CanReplaceFile(path_));
  EXPECT_EQ(ReplaceFileBytes(path_, "new").result, ReplaceResult::kFailed);
  EXPECT_TRUE(Entries().empty());
  chmod(Folder().c_str(), 0755);
  WriteBytes(path_, "old");
  // Closes the second way as well: the folder takes no temporary file, and the file itself refuses
  // being overwritten in place.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  Lock();
  EXPECT_FALSE(CanReplaceFile(path_));
  EXPECT_EQ(ReplaceFileBytes(path_, "new").result, ReplaceResult::kFailed);
  EXPECT_EQ(ReadBytes(path_), "old");
}

TEST(AbandonedTemporaries, RemovedByTheNextSave) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, "old");
  // Both names have the form that is cleared: a dot, the file's name, another dot and six letters
  // or digits.
  for (const char* name : {".config.ini.AbC123", ".config.ini.000000"}) {
    WriteBytes(folder.File(name), "[default]\r\nname=half");
  }
  EXPECT_EQ(ReplaceFileBytes(path, "new").result, ReplaceResult::kReplaced);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"});
  EXPECT_EQ(ReadBytes(path), "new");
}

TEST(AbandonedTemporaries, OtherNamesAndLockedTemporaryKept) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  // Most names miss the temporary form in one respect: five or seven characters at the end, a
  // hyphen among them, another file's name, no leading dot, or a plain "bak". ".config.ini.Locked"
  // does fit, with six letters, and is kept only because of the lock taken below.
  const std::vector<std::string> kept = {
      ".config.ini.AbC12", ".config.ini.AbC1234", ".config.ini.AbC-12", ".other.ini.AbC123",
      "config.ini.AbC123", ".config.ini.bak",     ".config.ini.Locked",
  };
  for (const std::string& name : kept) WriteBytes(folder.File(name), "x");
  // "Folder" has six letters too, so the name fits and only the kind of entry keeps it.
  fs::create_directory(folder.File(".config.ini.Folder"));
  // A save still running holds the lock on its temporary.
  const int fd = open(folder.File(".config.ini.Locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file description, so a second open of the file conflicts
  // with it even within one process, and no other process is needed here.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(ReplaceFileBytes(path, "new").result, ReplaceResult::kReplaced);
  close(fd);
  std::vector<std::string> expected = kept;
  expected.push_back(".config.ini.Folder");
  expected.push_back("config.ini");
  // The vectors are compared position by position, so the names appended above have to be put in
  // order first.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Entries(), expected);
}

TEST(AbandonedTemporaries, RemovedBesideTheLinkTarget) {
  TempFolder folder;
  fs::create_directory(folder.File("real"));
  WriteBytes(folder.File("real/settings.ini"), "old");
  WriteBytes(folder.File("real/.settings.ini.Xy12z9"), "half");
  // Carries the link's name and lies in the link's folder. Clearing goes by the name and folder of
  // the resolved target, so this one stays while the one beside settings.ini goes.
  WriteBytes(folder.File(".config.ini.Xy12z9"), "not this save's");
  fs::create_symlink("real/settings.ini", folder.File("config.ini"));
  EXPECT_EQ(ReplaceFileBytes(folder.File("config.ini"), "new").result, ReplaceResult::kReplaced);
  EXPECT_EQ(fs::directory_iterator(folder.File("real"))->path().filename(), "settings.ini");
  EXPECT_TRUE(fs::exists(folder.File(".config.ini.Xy12z9")));
}

}  // namespace
