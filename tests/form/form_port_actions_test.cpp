// Opening the port, receiving into the log, and the configuration buttons on the wire, with a
// pseudo terminal standing in for the adapter and the module.
#include <gmock/gmock.h>

#include <optional>
#include <set>
#include <thread>

#include "form/application_rules.h"
#include "tests/form/form_fixture.h"
#include "tests/support/device_fault.h"
#include "tests/support/pty_module.h"

namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;
using Calls = std::vector<std::string>;

class FormPortActionsTest : public FormTest {
 protected:
  void SetUp() override {
    sysfs_.AddFtdiPort("ttyUSB0");
    module_.emplace(DeviceFolder(), "ttyUSB0");
    StartForm();
  }
  void TearDown() override {
    form_.reset();  // closes the port before the module goes
    module_.reset();
  }
  // Runs a handler as the window runs it on an event.
  void Click(void (TForm1::*handler)()) {
    form_->Run([&] { (form_.get()->*handler)(); });
  }
  void OpenPort() {
    Click(&TForm1::btnOpenClick);
    ASSERT_EQ(view_->OpenCaption(), Cp936("关闭"));
  }
  // Log lines from the first one that is `first`.
  std::vector<std::string> LogFrom(const char* first) {
    const auto lines = view_->LogLines();
    return {std::find(lines.begin(), lines.end(), Cp936(first)), lines.end()};
  }

  std::optional<PtyModule> module_;
};

TEST_F(FormPortActionsTest, OpenAndCloseToggleTheCaptionAndTheButtons) {
  view_->ClearCalls();
  OpenPort();
  const std::string opened = Cp936("端口打开成功");
  EXPECT_EQ(view_->Calls(), (Calls{"log " + opened, "status " + opened, "caption " + Cp936("关闭"),
                                   "enable btnSetMac", "enable btnSetName"}));
  EXPECT_TRUE(form_->Comm1.Connected());
  EXPECT_EQ(form_->Comm1.CommName, "ttyUSB0");

  view_->ClearCalls();
  Click(&TForm1::btnOpenClick);
  // Closing logs nothing.
  EXPECT_EQ(view_->Calls(),
            (Calls{"caption " + Cp936("打开"), "disable btnSetMac", "disable btnSetName"}));
  EXPECT_FALSE(form_->Comm1.Connected());
  EXPECT_EQ(form_->OpenCaption(), Cp936("打开"));

  OpenPort();
  EXPECT_TRUE(view_->Enabled(FormButton::btnSetMac));
  EXPECT_TRUE(view_->Enabled(FormButton::btnSetName));
}

TEST_F(FormPortActionsTest, OpeningTheRefreshEntryOrNothingShowsTheErrorBox) {
  for (int selection : {0, -1}) {
    SCOPED_TRACE(selection);
    form_->cbb_COM.SetSelected(selection);
    view_->ClearCalls();
    Click(&TForm1::btnOpenClick);
    // The first line as ever, the cause under it; the cause ends in its own full stop.
    const Calls calls = view_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0],
                StartsWith("error " + ApplicationTitle() + "|" + Cp936("串口打开失败\n")));
    EXPECT_THAT(calls[0], EndsWith(Cp936("不存在，可能在刷新端口列表后已拔出.")));
    EXPECT_EQ(view_->OpenCaption(), Cp936("打开"));
    EXPECT_FALSE(form_->Comm1.Connected());
  }
}

TEST_F(FormPortActionsTest, ReceivedReplyShowsInTheLogAndTheHistory) {
  OpenPort();
  view_->ClearLog();
  module_->Send("OK+Set\r\n");
  ASSERT_TRUE(view_->DispatchUntil([] { return !RxHistory.empty(); }));
  EXPECT_THAT(view_->LogLines(), ElementsAre("OK+Set", ""));
  EXPECT_EQ(RxHistory, "OK+Set\r\n\n");
}

TEST_F(FormPortActionsTest, IbeaconPresetsGoOnTheWireWithTheirPacing) {
  module_->RecordLines();
  OpenPort();
  view_->realPauses = true;
  view_->ClearCalls();
  Click(&TForm1::btnSetIbeaconClick);
  const auto lines = module_->WaitForLines(5);
  ASSERT_EQ(lines.size(), 5u);
  const char* expected[] = {"AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n", "AT+MAJOR2711\r\n",
                            "AT+MINOR4CB9\r\n", "AT+HOSTEN3\r\n", "AT+RST\r\n"};
  const int gapsMs[] = {1000, 500, 500, 1000};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].bytes, expected[i]);
  // Generous: the machine may be busy.
  for (size_t i = 0; i < 4; ++i) {
    const auto gap =
        std::chrono::duration_cast<milliseconds>(lines[i + 1].arrived - lines[i].arrived).count();
    EXPECT_GE(gap, gapsMs[i] - 50) << "after line " << i;
    EXPECT_LE(gap, gapsMs[i] + 500) << "after line " << i;
  }
  EXPECT_THAT(view_->CallsStartingWith("pause "),
              ElementsAre("pause 1000", "pause 500", "pause 500", "pause 1000", "pause 100"));
}

TEST_F(FormPortActionsTest, RepliesDuringTheFirstPauseAreLoggedBeforeTheMajorStep) {
  module_->RecordLines([](const std::string& line) {
    return line.starts_with("AT+IBUUID") ? std::string("OK+UUID\r\n") : std::string();
  });
  OpenPort();
  view_->realPauses = true;
  Click(&TForm1::btnSetIbeaconClick);
  const auto from = LogFrom("设置UUID...");
  ASSERT_GE(from.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(from.begin(), from.begin() + 4),
              ElementsAre(Cp936("设置UUID..."), "OK+UUID", "", Cp936("设置MAJOR...")));
}

TEST_F(FormPortActionsTest, ChineseNameArrivesAsUtf8AndFullWidthColonsAreRemoved) {
  module_->RecordLines();
  OpenPort();
  view_->SetBox(FormBox::edtname, Cp936("蓝牙一号"));
  Click(&TForm1::btnSetNameClick);
  view_->SetBox(FormBox::edtmac, Cp936("11：22：33：44：55：66"));
  Click(&TForm1::btnSetMacClick);
  const auto lines = module_->WaitForLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].bytes, "AT+NAME\xE8\x93\x9D\xE7\x89\x99\xE4\xB8\x80\xE5\x8F\xB7\r\n");
  EXPECT_EQ(lines[1].bytes, "AT+MAC112233445566\r\n");
  EXPECT_EQ(view_->LogLines().back(), Cp936("设置完毕"));
}

TEST_F(FormPortActionsTest, UnplugIsLoggedAndClosesThePortAndOneClickOpensTheNewAdapter) {
  OpenPort();
  module_.reset();  // the adapter is pulled out
  const std::string lost = Cp936("串口连接已断开,端口已关闭");
  ASSERT_TRUE(view_->DispatchUntil([&] { return !view_->CallsFrom("log " + lost).empty(); }));
  EXPECT_EQ(view_->CallsFrom("log " + lost),
            (Calls{"log " + lost, "status " + lost, "caption " + Cp936("打开"), "disable btnSetMac",
                   "disable btnSetName"}));
  EXPECT_FALSE(form_->Comm1.Connected());
  EXPECT_TRUE(view_->Dialogs().empty());

  module_.emplace(DeviceFolder(), "ttyUSB0");  // plugged in again
  module_->RecordLines();
  OpenPort();
  Click(&TForm1::btnrebootClick);
  EXPECT_EQ(module_->WaitForLines(1).at(0).bytes, "AT+RST\r\n");
  EXPECT_EQ(view_->LogLines().back(), Cp936("已重启"));
}

// A read error is no unplug: its own line, with the system's reason, and the port closes as
// after a loss.
TEST_F(FormPortActionsTest, ReadErrorIsLoggedWithItsCauseAndClosesThePort) {
  const std::set<int> before = DescriptorsOn(module_->SlavePath());
  OpenPort();
  ASSERT_TRUE(MakeReadsFail(module_->SlavePath(), before));
  module_->Send("OK\r\n");
  const std::string failed = Cp936("串口读取出错,端口已关闭：") + "Bad file descriptor (errno 9)";
  ASSERT_TRUE(view_->DispatchUntil([&] { return !view_->CallsFrom("log " + failed).empty(); }));
  EXPECT_EQ(view_->CallsFrom("log " + failed),
            (Calls{"log " + failed, "status " + failed, "caption " + Cp936("打开"),
                   "disable btnSetMac", "disable btnSetName"}));
  EXPECT_TRUE(view_->CallsFrom("log " + Cp936("串口连接已断开,端口已关闭")).empty());
  EXPECT_FALSE(form_->Comm1.Connected());
  EXPECT_TRUE(view_->Dialogs().empty());
}

// A line the port took but could not write, with the adapter still there, is logged with the
// system's reason; the port stays open and the next click sends its line.
TEST_F(FormPortActionsTest, WriteErrorIsLoggedWithItsCauseAndThePortStaysOpen) {
  const std::set<int> before = DescriptorsOn(module_->SlavePath());
  OpenPort();
  module_->RecordLines();
  WriteFault fault(module_->SlavePath(), before);
  ASSERT_TRUE(fault.Armed());
  view_->ClearCalls();
  Click(&TForm1::btnrebootClick);
  const std::string failed = Cp936("发送失败：") + "Bad file descriptor (errno 9)";
  ASSERT_TRUE(view_->DispatchUntil([&] { return !view_->CallsFrom("log " + failed).empty(); }));
  EXPECT_EQ(view_->Calls(), (Calls{"log " + Cp936("已重启"), "status " + Cp936("已重启"),
                                   "log " + failed, "status " + failed}));
  EXPECT_TRUE(form_->Comm1.Connected());
  EXPECT_EQ(view_->OpenCaption(), Cp936("关闭"));

  fault.Restore();
  Click(&TForm1::btnrebootClick);
  EXPECT_EQ(module_->WaitForLines(1).at(0).bytes, "AT+RST\r\n");
}

TEST_F(FormPortActionsTest, ClicksThatArriveDuringTheIbeaconSequenceAreDropped) {
  module_->RecordLines();
  OpenPort();
  // Clicks queued on the window's thread; the sequence dispatches them at its first
  // message-processing point, and each must be dropped.
  int clicksRun = 0;
  for (auto handler : {&TForm1::btnSetNameClick, &TForm1::btnSetMacClick, &TForm1::btnrebootClick,
                       &TForm1::btnSetIbeaconClick}) {
    view_->PostToWindow([this, handler, &clicksRun] {
      Click(handler);
      ++clicksRun;
    });
  }
  Click(&TForm1::btnSetIbeaconClick);
  EXPECT_EQ(clicksRun, 4);
  view_->Queue().RunPending();
  std::this_thread::sleep_for(milliseconds(200));  // long enough for a stray line to arrive
  const auto lines = module_->Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].bytes.substr(0, 9), "AT+IBUUID");
  EXPECT_EQ(lines[4].bytes, "AT+RST\r\n");
  EXPECT_EQ(view_->CallsStartingWith("pause 1000").size(), 2u);  // one sequence only

  Click(&TForm1::btnrebootClick);  // after the sequence, clicks work again
  EXPECT_EQ(module_->WaitForLines(6).size(), 6u);
}

}  // namespace
