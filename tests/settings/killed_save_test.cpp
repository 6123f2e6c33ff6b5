// Saves killed at any moment leave the old file or the new one, each whole, and the next save
// removes the temporary file a killed save left behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "settings/ini_options.h"
#include "temp_folder.h"
#include "text/tool_error.h"

namespace {

// Records such as 'a' with 1111 and 'b' with 2222 have fields of equal length, so a file mixed
// from both could have the right size and show only in its bytes.
TIniOptions Record(char fill, int32_t number) {
  TIniOptions options;
  options.BtName = std::string(40, fill);
  options.BtMac = std::string(12, fill);
  options.IbUuid = std::string(3000, fill);
  options.IbMajor = number;
  options.IbMinor = number + 1;
  options.IbSing = -number;
  return options;
}

// The file that saving the record over `before` gives.
std::string SavedOver(const std::string& before, TIniOptions record) {
  const TempFolder scratch;
  WriteBytes(scratch.File("config.ini"), before);
  record.SaveIni(scratch.File("config.ini"));
  return ReadBytes(scratch.File("config.ini"));
}

TEST(KilledSave, LeavesOldOrNewFileWholeAndNoStrayFile) {
  const TIniOptions first = Record('a', 1111);
  const TIniOptions second = Record('b', 2222);
  const std::string before = "; kept\r\n[default]\r\nname=old\r\nextra=1\r\n";
  // A round may save one record over the other, so the comparisons below hold only if that gives
  // the same bytes as saving it over `before`.
  const std::vector<std::string> whole = {before, SavedOver(before, first),
                                          SavedOver(before, second)};
  TempFolder folder;
  const std::string path = folder.File("config.ini");
  WriteBytes(path, before);
  std::mt19937 random(20261215);  // the same moments on every run
  int strays = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        // From round 1 on the file holds the first record, so starting with the second makes even
        // the first save change bytes. The loop ends only by the kill or an exception.
        for (int save = 0;; ++save) TIniOptions(save % 2 == 0 ? second : first).SaveIni(path);
      } catch (const ToolError&) {
        // Leaves at once, so the child does not run on into the parent's half of the test.
        _exit(1);
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A save that failed exits with status 1, which is no signal, so it stops the test here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";
    const std::string now = ReadBytes(path);
    EXPECT_TRUE(now == whole[0] || now == whole[1] || now == whole[2])
        << "round " << round << ": a mixed file of " << now.size() << " bytes";
    // Counted before the save below removes it, and only recorded, since whether a kill hits that
    // moment depends on timing.
    if (folder.Entries().size() > 1) ++strays;
    TIniOptions(first).SaveIni(path);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"config.ini"}) << "round " << round;
    EXPECT_EQ(ReadBytes(path), whole[1]);
  }
  RecordProperty("rounds_with_a_temporary_left", strays);
}

}  // namespace
