// Opening the port from the window, receiving into the log, and the configuration buttons
// on the wire, with a pseudo terminal standing in for the adapter and the module.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "form_fixture.h"
#include "modal_catcher.h"
#include "module_on_pty.h"

namespace {

using std::chrono::milliseconds;

// Clicks the window's own buttons while a module on a pseudo terminal answers at the other end,
// and compares what the window shows with the bytes and times seen on the wire. SetUp creates the
// port entry and the module before the form, because the form scans for ports as it starts and
// selects ttyUSB0, the only one there; OpenPort relies on that selection. Replies travel back
// through the form into the log and RxHistory, which need the event loop to run, so the tests wait
// with QTest::qWait.
class WindowPortActionsTest : public FormTest {
 protected:
  void SetUp() override {
    AddFtdiPort("ttyUSB0");
    module_.emplace(deviceFolder_.string(), "ttyUSB0");
    StartForm();
  }
  void TearDown() override {
    form_.reset();  // closes the port before the module goes
    module_.reset();
  }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The button toggles, so this must be called with the port closed; a second call would close it
  // and fail on the caption. The ASSERT leaves only this helper, not the test that called it.
  void OpenPort() {
    Click(form_->btnOpen);
    ASSERT_EQ(form_->btnOpen->text(), Utf8("关闭"));
  }
  // Log lines from the first one that is `first`.
  QStringList LogFrom(const char* first) {
    // Cutting at the first match lets a test compare the lines that follow without depending on
    // what the start and the opening logged before.
    const QStringList lines = MemoLines();
    return lines.mid(lines.indexOf(Utf8(first)));
  }

  std::optional<ModuleOnPty> module_;
};

TEST_F(WindowPortActionsTest, OpenAndCloseToggleTheCaptionAndTheButtons) {
  OpenPort();
  EXPECT_EQ(MemoLines().back(), Utf8("端口打开成功"));
  EXPECT_TRUE(form_->Comm1.Connected());
  EXPECT_EQ(form_->Comm1.CommName, "ttyUSB0");

  // Counted after the success line is in, so the comparison below covers the closing alone.
  const int linesBefore = form_->Memo1->blockCount();
  Click(form_->btnOpen);
  EXPECT_EQ(form_->btnOpen->text(), Utf8("打开"));
  EXPECT_FALSE(form_->Comm1.Connected());
  EXPECT_FALSE(form_->btnSetMac->isEnabled());
  EXPECT_FALSE(form_->btnSetName->isEnabled());
  EXPECT_EQ(form_->Memo1->blockCount(), linesBefore);  // closing logs nothing

  // A second opening succeeds only if the close really released the port, and it must bring back
  // the two buttons the close disabled.
  OpenPort();
  EXPECT_TRUE(form_->btnSetMac->isEnabled());
  EXPECT_TRUE(form_->btnSetName->isEnabled());
}

TEST_F(WindowPortActionsTest, OpeningTheRefreshEntryOrNothingShowsTheErrorBox) {
  // Entry 0 is the refresh entry and -1 is no selection. setCurrentIndex does not emit activated,
  // so selecting entry 0 here starts no scan.
  for (int selection : {0, -1}) {
    form_->cbb_COM->setCurrentIndex(selection);
    const int linesBefore = form_->Memo1->blockCount();
    // Has to exist before the click, because a modal box holds up the click until it is dismissed.
    ModalCatcher catcher;
    Click(form_->btnOpen);
    ASSERT_EQ(catcher.dialogs.size(), 1u);
    EXPECT_EQ(catcher.dialogs[0].objectName, "ErrorBox");
    // The first line as ever; the cause under it (the error box adds no second full stop).
    const QStringList lines = catcher.dialogs[0].text.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], Utf8("串口打开失败"));
    EXPECT_TRUE(lines[1].endsWith(Utf8(" 不存在，可能在刷新端口列表后已拔出.")))
        << lines[1].toStdString();
    EXPECT_EQ(form_->btnOpen->text(), Utf8("打开"));
    EXPECT_EQ(form_->Memo1->blockCount(), linesBefore);
  }
}

TEST_F(WindowPortActionsTest, ReceivedReplyShowsInTheLogAndTheHistory) {
  OpenPort();
  form_->Memo1->clear();
  module_->Send("OK+Set\r\n");
  // Waiting in steps of 10 ms keeps the event loop running, where the reply is received; the loop
  // ends at the first bytes or after five seconds.
  const auto deadline = ModuleOnPty::Clock::now() + std::chrono::seconds(5);
  while (RxHistory.empty() && ModuleOnPty::Clock::now() < deadline) QTest::qWait(10);
  // The CR LF of the reply ends the first log line and leaves an empty one after it. The history
  // keeps the received bytes and gets one more line feed.
  EXPECT_EQ(MemoLines(), QStringList({"OK+Set", ""}));
  EXPECT_EQ(RxHistory, "OK+Set\r\n\n");
}

TEST_F(WindowPortActionsTest, IbeaconPresetsGoOnTheWireWithTheirPacing) {
  OpenPort();
  Click(form_->btnSetIbeacon);
  const auto lines = module_->WaitForLines(5);
  ASSERT_EQ(lines.size(), 5u);
  const char* expected[] = {"AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n", "AT+MAJOR2711\r\n",
                            "AT+MINOR4CB9\r\n", "AT+HOSTEN3\r\n", "AT+RST\r\n"};
  const int gapsMs[] = {1000, 500, 500, 1000};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].bytes, expected[i]);
  // Five lines have four gaps. A pause of 1000 ms may measure 950 to 1400, one of 500 ms 450 to
  // 900; the lower slack covers an earlier line that was stamped late.
  for (size_t i = 0; i < 4; ++i) {
    const auto gap =
        std::chrono::duration_cast<milliseconds>(lines[i + 1].arrived - lines[i].arrived).count();
    EXPECT_GE(gap, gapsMs[i] - 50) << "after line " << i;
    EXPECT_LE(gap, gapsMs[i] + 400) << "after line " << i;
  }
}

TEST_F(WindowPortActionsTest, RepliesDuringTheFirstPauseAreLoggedBeforeTheMajorStep) {
  // Set before the port opens, so the answer is ready for the first line. rfind with position 0 is
  // a prefix test: only the UUID line gets a reply.
  module_->AnswerWith([](const std::string& line) {
    return line.rfind("AT+IBUUID", 0) == 0 ? std::string("OK+UUID\r\n") : std::string();
  });
  OpenPort();
  Click(form_->btnSetIbeacon);
  // The reply stands between the two step messages only if the form goes on receiving during its
  // pause; the empty line comes from the CR LF of the reply.
  EXPECT_EQ(LogFrom("设置UUID...").mid(0, 4),
            QStringList({Utf8("设置UUID..."), "OK+UUID", "", Utf8("设置MAJOR...")}));
}

TEST_F(WindowPortActionsTest, ChineseNameArrivesAsUtf8AndFullWidthColonsAreRemoved) {
  OpenPort();
  form_->edtname->setText(Utf8("蓝牙一号"));
  Click(form_->btnSetName);
  form_->edtmac->setText(Utf8("11：22：33：44：55：66"));
  Click(form_->btnSetMac);
  const auto lines = module_->WaitForLines(2);
  ASSERT_EQ(lines.size(), 2u);
  // Four characters of three bytes each in UTF-8; code page 936 would give two bytes each. The
  // address below loses its five full-width colons, leaving twelve digits.
  EXPECT_EQ(lines[0].bytes, "AT+NAME\xE8\x93\x9D\xE7\x89\x99\xE4\xB8\x80\xE5\x8F\xB7\r\n");
  EXPECT_EQ(lines[1].bytes, "AT+MAC112233445566\r\n");
  EXPECT_EQ(MemoLines().back(), Utf8("设置完毕"));
}

TEST_F(WindowPortActionsTest, UnplugLeavesTheWindowWorking) {
  OpenPort();
  module_.reset();  // the adapter is pulled out
  // Gives the window time to meet the hang-up before the next click writes to the dead line.
  QTest::qWait(200);
  Click(form_->btnreboot);
  EXPECT_EQ(MemoLines().back(), Utf8("已重启"));
  // Losing the adapter does not close the port by itself: it counts as connected until the
  // operator clicks the button.
  EXPECT_TRUE(form_->Comm1.Connected());
  Click(form_->btnOpen);
  EXPECT_EQ(form_->btnOpen->text(), Utf8("打开"));
  EXPECT_FALSE(form_->Comm1.Connected());
}

}  // namespace
