// The rules every front end shares: the application title, the error box text, the start-up
// line, and where that line lands in the log.
#include <gtest/gtest.h>

#include "form/application_rules.h"
#include "tests/form/form_fixture.h"

namespace {

// The cut falls at the first dot, not the last, so "Ble.Conf.exe" gives "Ble". The first letter
// keeps the case it came with: "bleconf" is not raised to "Bleconf".
TEST(ApplicationTitle, ExecutableNameCutAtFirstDotRestLowerCase) {
  EXPECT_EQ(ApplicationTitleFor("bleconf"), "bleconf");
  EXPECT_EQ(ApplicationTitleFor("BLECONF.exe"), "Bleconf");
  EXPECT_EQ(ApplicationTitleFor("Ble.Conf.exe"), "Ble");
  EXPECT_EQ(ApplicationTitleFor("X"), "X");
  // The second byte of a double-byte character is no letter, even where it looks like one.
  EXPECT_EQ(ApplicationTitleFor("A\xB6"
                                "AB.exe"),
            "A\xB6"
            "Ab");
}

// The rule compares the last byte with '.' (0x2E): a quote (0x27) and a dash (0x2D) lie below it
// and get nothing, and a dot is not doubled. The code page 936 case ends in a byte above 0x7F,
// which must count as unsigned to lie above the dot. An empty message stays empty.
TEST(ErrorBoxText, FullStopAfterMessagesEndingAboveTheFullStop) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Unable to write to /x/config.ini", "Unable to write to /x/config.ini."},
      {"ends in a quote'", "ends in a quote'"},
      {"ends in a dot.", "ends in a dot."},
      {"ends in a dash-", "ends in a dash-"},
      {Cp936("串口打开失败"), Cp936("串口打开失败") + "."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

// __DATE__ pads a one-digit day with a blank, and the line drops that padding, while the two
// blanks after the contact stay.
TEST(StartupLine, ContactTwoBlanksAndTheBuildDate) {
  EXPECT_EQ(StartupLine("Maker", "Jun 17 2020"), "Maker  Jun 17 2020");
  EXPECT_EQ(StartupLine("Maker", "Jun  7 2020"), "Maker  Jun 7 2020");
}

TEST(DriverPageAddress, IsTheDownloadPageOfTheDriverSite) {
  EXPECT_TRUE(DriverPageAddress().ends_with("/NetDisk/down/id/315"));
  EXPECT_TRUE(DriverPageAddress().starts_with("http"));
}

class FormStartTest : public FormTest {};

TEST_F(FormStartTest, StartupLineIsTheOnlyLogLineWhenAPortIsFound) {
  sysfs_.AddFtdiPort("ttyUSB0");
  StartForm();
  const auto lines = view_->LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // With an empty contact the expected text is two blanks and the date, so the check does not
  // depend on the contact that the form puts in front.
  EXPECT_TRUE(lines[0].ends_with(StartupLine("", __DATE__))) << lines[0];
  EXPECT_EQ(view_->StatusText(), lines[0]);
}

TEST_F(FormStartTest, NoDeviceLineComesBeforeTheStartupLine) {
  StartForm();
  const auto lines = view_->LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Cp936("检测不到设备，请确认已安装USB驱动并已插入设备"));
  EXPECT_TRUE(lines[1].ends_with(StartupLine("", __DATE__)));
}

// Run catches what the handler throws and passes it to the view. Clearing the calls first drops
// those of the start, so the box must be the only call left.
TEST_F(FormStartTest, ErrorsOfHandlersGoToTheErrorBoxWithTheApplicationTitle) {
  StartForm();
  view_->ClearCalls();
  form_->Run([] { throw std::runtime_error("plain failure"); });
  EXPECT_EQ(view_->Calls(),
            std::vector<std::string>{"error " + ApplicationTitle() + "|plain failure."});
  EXPECT_EQ(form_->Title(), ApplicationTitle());
  // The title follows the name of the running program, so renaming the test executable breaks this
  // line.
  EXPECT_EQ(ApplicationTitle(), "form_tests");
}

}  // namespace
