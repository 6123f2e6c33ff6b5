// bleconf-cli where the libpq.so.5 the system's loader finds cannot serve: a PostgreSQL pool is
// refused with the loader's own reason, never a crash, and everything else still runs (the
// program loads libpq only when it opens a PostgreSQL pool). LD_LIBRARY_PATH puts the file the
// loader finds first.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "tests/cli/cli_harness.h"

namespace {

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class CliWithoutLibpq : public testing::Test {
 protected:
  void TearDown() override { unsetenv("LD_LIBRARY_PATH"); }

  Scratch scratch;
};

TEST_F(CliWithoutLibpq, APostgresPoolIsRefusedWithTheLoadersReasonAndSqliteStillServes) {
  const std::string textFolder = scratch / "text";
  std::filesystem::create_directory(textFolder);
  std::ofstream(textFolder + "/libpq.so.5")
      << "this file is named as libpq is, yet holds text: the loader refuses it as no library\n";
  const struct {
    std::string folder;  // where the loader finds libpq.so.5 first
    std::string says;
    std::string reason;  // the loader's
  } cases[] = {
      {textFolder, "cannot load libpq.so.5 for the PostgreSQL pool: ",
       textFolder + "/libpq.so.5: invalid ELF header"},
      {NOT_LIBPQ_FOLDER,
       "libpq.so.5 lacks PQclear, which the PostgreSQL pool needs: ", "undefined symbol: PQclear"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    setenv("LD_LIBRARY_PATH", c.folder.c_str(), 1);
    for (const char* command : {"status", "init"}) {
      const CliRun run =
          Cli(scratch, {"pool", command, "--pool", "postgresql://localhost:1/line7"});
      EXPECT_EQ(run.code, 9) << command << "\n" << run.err;
      EXPECT_TRUE(Contains(run.err, c.says)) << command << "\n" << run.err;
      EXPECT_TRUE(Contains(run.err, c.reason)) << command << "\n" << run.err;
    }
    const CliRun sqlite = Cli(scratch, {"pool", "init", "--pool", scratch / "line7.db"});
    EXPECT_EQ(sqlite.code, 0) << sqlite.err;
  }
}

}  // namespace
