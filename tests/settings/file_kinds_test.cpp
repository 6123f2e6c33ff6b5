// Only regular files are read or replaced: a FIFO, a device, a folder or a socket at the path of
// a profile file is never opened for reading (a FIFO would block, a device can be endless).

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Builds one kind of entry at a path.
struct EntryCase {
  // Becomes part of the test's name through the generator at the suite's instantiation, so it must
  // be unique and hold only letters, digits and underscores.
  const char* label;
  // Takes the folder as well as the path, because some kinds need a second entry beside it, such
  // as the target of a link.
  void (*make)(const TempFolder& folder, const std::string& path);
  // The kind found after following links: a link to a regular file counts as regular, and a link
  // that leads nowhere as missing.
  EntryKind kind;
};

void MakeFile(const TempFolder&, const std::string& path) {
  WriteBytes(path, "[default]\r\nname=x\r\n");
}
void MakeFifo(const TempFolder&, const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
}
void MakeFolder(const TempFolder&, const std::string& path) {
  fs::create_directory(path);
}
void MakeLinkToZero(const TempFolder&, const std::string& path) {
  fs::create_symlink("/dev/zero", path);
}
void MakeLinkToFifo(const TempFolder& folder, const std::string& path) {
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0666), 0);
  // A relative link target is resolved from the folder that holds the link, so this reaches the
  // FIFO made just above.
  fs::create_symlink("fifo", path);
}
void MakeLinkToFile(const TempFolder& folder, const std::string& path) {
  WriteBytes(folder.File("target.ini"), "[default]\r\nname=x\r\n");
  fs::create_symlink("target.ini", path);
}
void MakeDanglingLink(const TempFolder&, const std::string& path) {
  fs::create_symlink("missing.ini", path);
}
// The loop closes only when path is config.ini directly in this folder, which is the name both
// parameterized tests pass.
void MakeLinkLoop(const TempFolder& folder, const std::string& path) {
  fs::create_symlink("loop2", path);
  fs::create_symlink("config.ini", folder.File("loop2"));
}
void MakeSocket(const TempFolder&, const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, to leave room for the ending zero: copy() writes none, and the zeroed address
  // supplies it.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // bind() created the entry in the folder, and closing the descriptor does not remove it, so the
  // socket is still there for the test.
  close(fd);
}

const EntryCase kEntries[] = {
    {"regular_file", MakeFile, EntryKind::kRegularFile},
    {"link_to_file", MakeLinkToFile, EntryKind::kRegularFile},
    {"fifo", MakeFifo, EntryKind::kOther},
    {"link_to_fifo", MakeLinkToFifo, EntryKind::kOther},
    {"folder", MakeFolder, EntryKind::kOther},
    {"link_to_dev_zero", MakeLinkToZero, EntryKind::kOther},
    {"socket", MakeSocket, EntryKind::kOther},
    {"dangling_link", MakeDanglingLink, EntryKind::kMissing},
    {"link_loop", MakeLinkLoop, EntryKind::kMissing},
};

class Entries : public testing::TestWithParam<EntryCase> {};

TEST_P(Entries, OnlyRegularFilesAreRead) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  GetParam().make(folder, path);
  EXPECT_EQ(KindOfEntry(path), GetParam().kind);
  EXPECT_EQ(FileExists(path), GetParam().kind == EntryKind::kRegularFile);
  const std::optional<std::string> bytes = ReadFileBytes(path).bytes;  // never blocks
  if (GetParam().kind == EntryKind::kRegularFile) {
    EXPECT_EQ(bytes, "[default]\r\nname=x\r\n");
  } else {
    EXPECT_EQ(bytes, std::nullopt);
  }
}

TEST_P(Entries, OnlyRegularFilesOrMissingOnesAreReplaced) {
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  GetParam().make(folder, path);
  // Listed after the entry is made, so a link's target is included. An equal list after the call
  // shows that no temporary file stayed behind and nothing was removed.
  const std::vector<std::string> before = folder.Entries();
  const ReplaceResult result = ReplaceFileBytes(path, "new").result;
  switch (GetParam().kind) {
    case EntryKind::kRegularFile:
      EXPECT_EQ(result, ReplaceResult::kReplaced);
      // Reading follows links, so for link_to_file this checks the bytes of target.ini.
      EXPECT_EQ(ReadBytes(path), "new");
      EXPECT_EQ(folder.Entries(), before);
      break;
    case EntryKind::kOther:
      EXPECT_EQ(result, ReplaceResult::kNotRegularFile);
      EXPECT_FALSE(CanReplaceFile(path));
      EXPECT_EQ(folder.Entries(), before);
      break;
    case EntryKind::kMissing:
      break;  // links: see the replacement tests
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Entries, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<EntryCase>& info) {
                           return std::string(info.param.label);
                         });

// Pins the limit from both sides: a file of exactly kMostFileBytes is read whole, and one byte
// more gives no bytes at all rather than a shortened text.
TEST(ReadFileBytes, ReadsUpToTheSizeLimitAndNoFurther) {
  TempFolder folder;
  const std::string atLimit = folder.File("at_limit");
  const std::string overLimit = folder.File("over_limit");
  // The files must exist first, since resize_file changes the length of an existing file and does
  // not create one.
  WriteBytes(atLimit, "");
  WriteBytes(overLimit, "");
  // Sparse files: no disk space is taken.
  fs::resize_file(atLimit, kMostFileBytes);
  fs::resize_file(overLimit, kMostFileBytes + 1);
  const std::optional<std::string> bytes = ReadFileBytes(atLimit).bytes;
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), kMostFileBytes);
  EXPECT_EQ(ReadFileBytes(overLimit).bytes, std::nullopt);
  // Too large is still a regular file, so absent bytes alone do not mean that the file is missing.
  EXPECT_EQ(KindOfEntry(overLimit), EntryKind::kRegularFile);
}

}  // namespace
