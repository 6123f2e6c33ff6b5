// The log, the status bar text, the receive history and their double-click actions.
#include <gmock/gmock.h>

#include "form/application_rules.h"
#include "tests/form/form_fixture.h"

namespace {

using ::testing::ElementsAre;
using Calls = std::vector<std::string>;

// Starts each test with a running form but an empty log and call list, so the expected values
// leave out the start-up line. The status text is not cleared.
class FormLogTest : public FormTest {
 protected:
  void SetUp() override {
    sysfs_.AddFtdiPort("ttyUSB0");  // no no-device line in the log
    StartForm();
    view_->ClearLog();
    view_->ClearCalls();
  }
  // Calls the receive handler directly, so no port has to be open. The length is passed as 16
  // bits, which limits a chunk to 65535 bytes.
  void Receive(const std::string& bytes) {
    form_->Comm1ReceiveData(form_->Comm1, bytes.data(), static_cast<uint16_t>(bytes.size()));
  }
};

TEST_F(FormLogTest, AddLogAppendsTheTextWithLfBreaksAndSetsTheStatusText) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"first", "first"},
      {"two\r\nlines", "two\nlines"},
      {"ends with a break\r\n", "ends with a break\n"},
      {"lone\rcarriage return", "lone\ncarriage return"},
      {"", ""},
      {Cp936("设置完毕"), Cp936("设置完毕")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    view_->ClearCalls();
    form_->AddLog(c.text);
    EXPECT_EQ(view_->Calls(), (Calls{"log " + c.shown, "status " + c.shown}));
  }
  // Only the calls are cleared between cases, so the log holds the lines of all of them. A text
  // ending in a break adds an empty line after it, and the empty text adds one of its own.
  EXPECT_THAT(view_->LogLines(), ElementsAre("first", "two", "lines", "ends with a break", "",
                                             "lone", "carriage return", "", Cp936("设置完毕")));
}

TEST_F(FormLogTest, ReceivedChunkGoesToLogAndHistoryWithALineFeed) {
  Receive("OK+NAME\r\n");
  // The explicit length of 5 keeps the NUL and "CD" in the string; built from the literal alone it
  // would already end at "AB".
  Receive(std::string("AB\0CD", 5));  // the handler's copy ends at the first NUL
  EXPECT_THAT(view_->LogLines(), ElementsAre("OK+NAME", "", "AB"));
  // The history keeps the chunk's own CR LF and gets one more line feed after each chunk, while
  // the log and the status text do not show that extra one.
  EXPECT_EQ(RxHistory, "OK+NAME\r\n\nAB\n");
  EXPECT_EQ(view_->StatusText(), "AB");
}

// Without a check for zero length, the line feed added after each chunk would leave a bare "\n" in
// the history.
TEST_F(FormLogTest, EmptyChunkChangesNothing) {
  form_->Comm1ReceiveData(form_->Comm1, "", 0);
  EXPECT_TRUE(view_->Calls().empty());
  EXPECT_EQ(RxHistory, "");
}

TEST_F(FormLogTest, ReceivedBytesReachTheLogUnconverted) {
  Receive(Cp936("已连接"));
  Receive("\xB6");  // a lone lead byte: the view shows it as best it can
  EXPECT_THAT(view_->LogLines(), ElementsAre(Cp936("已连接"), "\xB6"));
}

// Text logged by the program, such as "mine", never enters the history, which takes received
// chunks only.
TEST_F(FormLogTest, DoubleClickOnTheLogClearsOnlyTheLog) {
  Receive("R1");
  form_->AddLog("mine");
  view_->ClearCalls();
  form_->Memo1DblClick();
  EXPECT_EQ(view_->Calls(), Calls{"clear log"});
  EXPECT_EQ(RxHistory, "R1\n");
  EXPECT_EQ(view_->StatusText(), "mine");
}

// R1 is received before the log is cleared and R2 after it, so the message must come from the
// history and not from the log.
TEST_F(FormLogTest, DoubleClickOnTheStatusBarShowsTheWholeHistory) {
  Receive("R1\r\n");
  form_->Memo1DblClick();
  Receive("R2");
  view_->ClearCalls();
  form_->StatusBar1DblClick();
  // CR LF shows as one line break; the history keeps its bytes.
  EXPECT_EQ(view_->Calls(), Calls{"message " + ApplicationTitle() + "|R1\n\nR2\n"});
  EXPECT_EQ(RxHistory, "R1\r\n\nR2\n");
}

// An empty history still opens the dialog, as a plain message and not as an error.
TEST_F(FormLogTest, EmptyHistoryShowsAnEmptyMessage) {
  form_->StatusBar1DblClick();
  ASSERT_EQ(view_->Dialogs().size(), 1u);
  EXPECT_FALSE(view_->Dialogs()[0].error);
  EXPECT_EQ(view_->Dialogs()[0].text, "");
}

}  // namespace
