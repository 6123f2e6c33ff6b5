// The lock that holds a file for one run: a second lock on the same file is refused and names
// this process; the lock ends with its owner; the file itself stays readable and appendable.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>

#include "tests/support/temp_folder.h"

namespace {

TEST(FileLock, ASecondLockIsRefusedAndNamesTheHolder) {
  TempFolder folder;
  const std::string path = folder.File("report.jsonl");
  FileLock first;
  ASSERT_EQ(first.Lock(path), FileLock::Result::kLocked) << first.Cause();
  EXPECT_EQ(ReadBytes(path), "");  // created, empty

  FileLock second;
  EXPECT_EQ(second.Lock(path), FileLock::Result::kHeld);
  EXPECT_EQ(second.HeldBy().pid, FileLock::OwnProcessId());
  EXPECT_NE(second.HeldBy().program.find("platform_tests"), std::string::npos)
      << second.HeldBy().program;
}

TEST(FileLock, TheLockEndsWithItsOwner) {
  TempFolder folder;
  const std::string path = folder.File("report.jsonl");
  auto first = std::make_unique<FileLock>();
  ASSERT_EQ(first->Lock(path), FileLock::Result::kLocked);
  first.reset();
  FileLock second;
  EXPECT_EQ(second.Lock(path), FileLock::Result::kLocked) << second.Cause();
  FileLock third;
  EXPECT_EQ(third.Lock(path), FileLock::Result::kHeld);
}

// The run reads the report and appends to it through handles of its own while it holds the
// lock; nothing of the file's bytes is locked or changed by the lock.
TEST(FileLock, TheLockedFileKeepsItsBytesAndCanBeReadAndAppended) {
  TempFolder folder;
  const std::string path = folder.File("report.jsonl");
  WriteBytes(path, "{\"row\":2}\n");
  FileLock lock;
  ASSERT_EQ(lock.Lock(path), FileLock::Result::kLocked);
  EXPECT_EQ(ReadBytes(path), "{\"row\":2}\n");
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  EXPECT_GE(std::fputs("{\"row\":3}\n", file), 0);
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_EQ(ReadBytes(path), "{\"row\":2}\n{\"row\":3}\n");
}

TEST(FileLock, APathThatCannotHoldTheFileFailsWithItsCause) {
  TempFolder folder;
  const struct {
    std::string path;
    const char* what;
  } cases[] = {
      {folder.Path(), "a folder"},
      {folder.File("missing/report.jsonl"), "a missing folder"},
  };
  for (const auto& c : cases) {
    FileLock lock;
    EXPECT_EQ(lock.Lock(c.path), FileLock::Result::kFailed) << c.what;
    // The system's words and its number, as every message gives the system's reason.
    EXPECT_TRUE(std::regex_match(lock.Cause(), std::regex(".+ \\((errno|error) [0-9]+\\)")))
        << c.what << ": " << lock.Cause();
  }
}

}  // namespace
