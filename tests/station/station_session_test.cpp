// Opening a station from its file: the report locked first, the source as a batch opens it, the
// slots' ports found now (an adapter that is not there is a lost slot, not a refusal).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "station/line/station_session.h"
#include "station/pool/pool_factory.h"
#include "tests/support/pty_module.h"
#include "tests/support/temp_folder.h"

namespace {

// The plan and the report are named without a folder; the tests write them beside the station
// file, and that is where opening must find them. Slots are numbered from 1 in the order of the
// ports. The probe is left at StationFile's default, which the tests expect to be on.
StationFile PlanStation(const std::vector<std::string>& ports) {
  StationFile file;
  file.source = {StationPlan{"plan.csv", PlanEncoding::kUtf8}, "report.jsonl"};
  int number = 0;
  for (const std::string& port : ports) file.slots.push_back({++number, port});
  file.pacing.pace = "reply";
  return file;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the path is returned. Binary mode keeps line ends as given, and an existing file is
// replaced.
std::string Write(const TempFolder& folder, const std::string& name, const std::string& bytes) {
  std::ofstream(folder.File(name), std::ios::binary) << bytes;
  return folder.File(name);
}

// Puts a refusal's lines into one text, so that a test can search it without knowing which line
// holds the words, and can print it when a check fails.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class StationSessionTest : public ::testing::Test {
 protected:
  std::variant<std::unique_ptr<StationSession>, std::vector<std::string>> Open(
      const StationFile& file, const std::string& name = "station.json") {
    const std::string path = folder_.File(name);
    EXPECT_EQ(WriteStationFile(path, file), std::nullopt);
    return OpenStation(path, {}, PrintedTo(stderr));
  }

  TempFolder folder_;
  PtyModule first_, second_;
};

// The report already holds U-01 as done, so of the plan's three rows two are left, and the session
// counts as resumed.
TEST_F(StationSessionTest, OpensThePlansRowsLeftWithTheSlotsPortsAndLocksTheReport) {
  Write(folder_, "plan.csv", "name\nU-01\nU-02\nU-03\n");
  Write(folder_, "report.jsonl",
        "{\"result\":\"done\",\"values\":{\"name\":\"U-01\"},\"lines\":[]}\n");
  auto opened = Open(PlanStation({first_.SlavePath(), second_.SlavePath()}));
  // The message after << is evaluated only when the check fails, and then the variant does hold
  // the lines; on success std::get is not reached and cannot throw.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StationSession>>(opened))
      << Joined(std::get<std::vector<std::string>>(opened));
  // Refers into opened, which has to stay alive to the end of the test: the second station below
  // is refused only while this session holds the report.
  const StationSession& session = *std::get<std::unique_ptr<StationSession>>(opened);
  ASSERT_EQ(session.setup.slots.size(), 2u);
  EXPECT_EQ(session.setup.slots[0].number, 1);
  EXPECT_EQ(session.setup.slots[1].port.devicePath, second_.SlavePath());
  EXPECT_TRUE(session.missing.empty());
  EXPECT_TRUE(session.setup.resumed);  // the report holds a unit
  ASSERT_TRUE(session.setup.probe.has_value());
  EXPECT_EQ(session.setup.probe->line, "AT");
  EXPECT_EQ(session.source->LeftText(), ", left 2");

  // The same report, from a second station file: refused while the first is open.
  auto second = Open(PlanStation({first_.SlavePath()}), "second.json");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(second));
  EXPECT_NE(Joined(std::get<std::vector<std::string>>(second)).find("is in use by"),
            std::string::npos);
}

// The second port does not exist, yet the station opens. The slot keeps its place in the list with
// an empty device path, and one line in missing names it.
TEST_F(StationSessionTest, ASlotWhoseAdapterIsNotThereOpensAsLost) {
  Write(folder_, "plan.csv", "name\nU-01\n");
  auto opened = Open(PlanStation({first_.SlavePath(), "/dev/bleconf-no-such-adapter"}));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StationSession>>(opened));
  const StationSession& session = *std::get<std::unique_ptr<StationSession>>(opened);
  ASSERT_EQ(session.missing.size(), 1u);
  // rfind with position 0 matches only at the start, so this checks that the line begins with the
  // slot's number.
  EXPECT_EQ(session.missing[0].rfind("slot 2: ", 0), 0u) << session.missing[0];
  EXPECT_TRUE(session.setup.slots[1].port.devicePath.empty());
}

TEST_F(StationSessionTest, WhatCannotBeOpenedIsSaid) {
  const struct {
    const char* name;
    std::string plan;  // the plan file's bytes; none written when empty
    const char* says;
  } cases[] = {
      {"no plan file", "", "cannot read"},
      {"a plan that does not parse", "name,colour\nU-01,red\n", "colour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(folder_.File("plan.csv").c_str());
    if (!c.plan.empty()) Write(folder_, "plan.csv", c.plan);
    auto opened = Open(PlanStation({first_.SlavePath()}));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(opened));
    EXPECT_NE(Joined(std::get<std::vector<std::string>>(opened)).find(c.says), std::string::npos)
        << Joined(std::get<std::vector<std::string>>(opened));
  }
  const std::string broken = Write(folder_, "broken.json", "{\"bleconf_station\": 1}");
  auto opened = OpenStation(broken, {}, PrintedTo(stderr));
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(opened));
  EXPECT_FALSE(std::get<std::vector<std::string>>(opened).empty());
}

TEST(StationHeading, NamesTheFileAndTheSource) {
  StationFile plan = PlanStation({"ttyUSB0"});
  plan.probe.reset();
  plan.sounds = false;
  const StationHeading planned = HeadingOf(plan, "/srv/line 7/st-03.station.json");
  EXPECT_EQ(planned.fileName, "st-03.station.json");
  EXPECT_EQ(planned.source, "plan plan.csv");
  EXPECT_FALSE(planned.probe);
  EXPECT_FALSE(planned.sounds);
  StationFile pooled = PlanStation({"COM5"});
  pooled.source.units = StationPool{"postgresql://prov@db.line/ids", "st-03"};
  const StationHeading fromPool = HeadingOf(pooled, "D:\\line\\st-03.json");
  EXPECT_EQ(fromPool.fileName, "st-03.json");
  EXPECT_EQ(fromPool.source, "pool postgresql://prov@db.line/ids, station st-03");
  EXPECT_TRUE(fromPool.probe);
  // The URI as libpq reads it, without a password in any spelling.
  pooled.source.units =
      StationPool{"postgres://prov:s3cret@db.line/ids?pass%77ord=s3cret", "st-03"};
  EXPECT_EQ(HeadingOf(pooled, "st-03.json").source,
            "pool postgres://prov@db.line/ids, station st-03");
}

TEST_F(StationSessionTest, APoolStationNameRunsOnceAtATime) {
  const std::string pool = folder_.File("line.db");
  // The pool has to be set up before the station opens it. The station file names it as line.db
  // alone, which must lead to this same file in the folder.
  OpenPool(pool, true)->Init();
  StationFile file = PlanStation({first_.SlavePath()});
  file.source = {StationPool{"line.db", "st-01"}, "st-01.jsonl"};
  auto opened = Open(file);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StationSession>>(opened))
      << Joined(std::get<std::vector<std::string>>(opened));
  // With another report the refusal cannot come from the report's lock. What is left in common is
  // the pool and the station name st-01, which the message has to mention.
  file.source.report = "other.jsonl";
  auto twice = Open(file, "twice.json");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(twice));
  EXPECT_NE(Joined(std::get<std::vector<std::string>>(twice)).find("st-01"), std::string::npos)
      << Joined(std::get<std::vector<std::string>>(twice));
}

}  // namespace
