// The station's log writer: stamped lines, rotation at its size, and a log that cannot be
// written, which loses its lines and says so without stopping anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "station/line/log_file.h"
#include "tests/support/temp_folder.h"

namespace {

// The file's lines, each split into its time and its text; a line of another shape fails.
std::vector<std::string> Texts(const std::string& path) {
  static const std::regex shape(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)  (.*))");
  std::vector<std::string> texts;
  const std::string bytes = ReadBytes(path);
  std::size_t at = 0;
  for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = bytes.substr(at, end - at);
    std::smatch parts;
    EXPECT_TRUE(std::regex_match(line, parts, shape)) << line;
    texts.push_back(parts[2]);
  }
  EXPECT_EQ(at, bytes.size()) << "the last line has no line end";
  return texts;
}

TEST(LogFile, EachLineIsStampedAndAppendedToWhatAnEarlierRunWrote) {
  TempFolder folder;
  const std::string path = folder.File("st-03.jsonl.log");
  WriteBytes(path, "2026-12-15T14:03:07.125Z  an earlier run\n");
  LogFile log(path);
  EXPECT_TRUE(log.Write("slot 1: a module is seated"));
  // A text of several lines is as many log lines; a carriage return is left out.
  EXPECT_TRUE(log.Write("station st-03 holds 1 identities:\r\n  identity 7 (U-07): in doubt"));
  EXPECT_EQ(Texts(path), (std::vector<std::string>{"an earlier run", "slot 1: a module is seated",
                                                   "station st-03 holds 1 identities:",
                                                   "  identity 7 (U-07): in doubt"}));
  EXPECT_EQ(log.Trouble(), "");
}

TEST(LogFile, AFullFileMovesUpAndTheOldestBeyondTheKeptOnesGoes) {
  TempFolder folder;
  const std::string path = folder.File("station.log");
  // Each line is 26 + 2 + 10 + 1 = 39 bytes: two fit in 100, a third does not.
  LogFile log(path, {100, 2});
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(log.Write("line " + std::to_string(1000 + i)));
  EXPECT_EQ(Texts(path), (std::vector<std::string>{"line 1008"}));
  EXPECT_EQ(Texts(path + ".1"), (std::vector<std::string>{"line 1006", "line 1007"}));
  EXPECT_EQ(Texts(path + ".2"), (std::vector<std::string>{"line 1004", "line 1005"}));
  EXPECT_FALSE(std::filesystem::exists(FsPath(path + ".3")));
  EXPECT_EQ(folder.Entries(),
            (std::vector<std::string>{"station.log", "station.log.1", "station.log.2"}));

  // A new run counts what the file holds already.
  LogFile again(path, {100, 2});
  ASSERT_TRUE(again.Write("line 1009"));
  ASSERT_TRUE(again.Write("line 1010"));
  EXPECT_EQ(Texts(path), (std::vector<std::string>{"line 1010"}));
  EXPECT_EQ(Texts(path + ".1"), (std::vector<std::string>{"line 1008", "line 1009"}));
}

TEST(LogFile, ALogThatCannotBeWrittenSaysWhyOnceAndTriesAgainAtTheNextLine) {
  TempFolder folder;
  std::filesystem::create_directories(FsPath(folder.File("a-folder")));
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a folder that is not there", folder.File("gone/station.log"), "No such file"},
      {"a folder where the log goes", folder.File("a-folder"), "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFile log(c.path);
    EXPECT_FALSE(log.Write("slot 1: a module is seated"));
    const std::string trouble = log.Trouble();
    EXPECT_EQ(trouble.rfind("the log " + c.path + " cannot be written: ", 0), 0u) << trouble;
    EXPECT_NE(trouble.find(c.reason), std::string::npos) << trouble;
    EXPECT_FALSE(log.Write("slot 1: the module is taken out"));
    EXPECT_EQ(log.Trouble(), trouble) << "the first trouble is the one said";
  }
  // Once the folder is there, the next line is written; the trouble stays said.
  LogFile log(folder.File("later/station.log"));
  EXPECT_FALSE(log.Write("lost"));
  std::filesystem::create_directories(FsPath(folder.File("later")));
  EXPECT_TRUE(log.Write("written"));
  EXPECT_EQ(Texts(folder.File("later/station.log")), (std::vector<std::string>{"written"}));
  EXPECT_NE(log.Trouble(), "");
}

}  // namespace
