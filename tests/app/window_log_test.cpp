// The log box, the status bar text, the receive history and their double-click actions.
#include <QTest>

#include "form_fixture.h"
#include "modal_catcher.h"

namespace {

class WindowLogTest : public FormTest {
 protected:
  void SetUp() override {
    AddFtdiPort("ttyUSB0");  // no no-device line in the log
    StartForm().Memo1->clear();
  }
  // The length is cast to 16 bits, so a chunk must stay within 65535 bytes to arrive whole.
  void Receive(const std::string& bytes) {
    form_->Comm1ReceiveData(form_->Comm1, bytes.data(), static_cast<uint16_t>(bytes.size()));
  }
  void DoubleClick(QWidget* widget) { QTest::mouseDClick(widget, Qt::LeftButton); }
};

TEST_F(WindowLogTest, AddLogAppendsLinesAndSetsTheStatusText) {
  form_->AddLog("first");
  form_->AddLog("two\r\nlines");
  form_->AddLog("ends with a break\r\n");
  form_->AddLog("");
  form_->AddLog(Cp936("设置完毕"));
  // A break at the end of a text opens an empty line of its own: the third call gives its line
  // plus one empty line, and the fourth call adds the second empty line.
  EXPECT_EQ(MemoLines(),
            QStringList({"first", "two", "lines", "ends with a break", "", "", Utf8("设置完毕")}));
  EXPECT_EQ(form_->StatusBar1->SimpleText, Utf8("设置完毕"));
  EXPECT_TRUE(form_->StatusBar1->currentMessage().isEmpty());  // held, not on view
}

TEST_F(WindowLogTest, EmptyTextAddsAnEmptyLine) {
  form_->AddLog("a");
  form_->AddLog("");
  EXPECT_EQ(form_->Memo1->blockCount(), 2);
  EXPECT_EQ(form_->StatusBar1->SimpleText, QString());
}

TEST_F(WindowLogTest, ReceivedChunkGoesToLogAndHistoryWithALineFeed) {
  Receive("OK+NAME\r\n");
  // The explicit length of 5 carries the zero byte into the handler. The text ends there, so "AB"
  // is logged and stored and "CD" is not.
  Receive(std::string("AB\0CD", 5));
  EXPECT_EQ(MemoLines(), QStringList({"OK+NAME", "", "AB"}));
  EXPECT_EQ(RxHistory, "OK+NAME\r\n\nAB\n");
}

TEST_F(WindowLogTest, ReceivedBytesAreShownAsCodePage936) {
  Receive(Cp936("已连接"));
  Receive("\xB6");  // a lone lead byte must not break the log
  EXPECT_EQ(MemoLines()[0], Utf8("已连接"));
  // How the lone byte is drawn is left open; it only has to take exactly one line.
  EXPECT_EQ(MemoLines().size(), 2);
}

TEST_F(WindowLogTest, DoubleClickOnTheLogClearsOnlyTheLog) {
  Receive("R1");
  form_->AddLog("mine");
  DoubleClick(form_->Memo1->viewport());
  EXPECT_TRUE(form_->Memo1->document()->isEmpty());
  EXPECT_EQ(RxHistory, "R1\n");
  EXPECT_EQ(form_->StatusBar1->SimpleText, "mine");
}

TEST_F(WindowLogTest, DoubleClickOnTheStatusBarShowsTheWholeHistory) {
  Receive("R1\r\n");
  // Empties the log between the chunks, so R1 in the dialog can come only from the history.
  DoubleClick(form_->Memo1->viewport());
  Receive("R2");
  ModalCatcher catcher;
  DoubleClick(form_->StatusBar1);
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].objectName, "MessageDialog");
  EXPECT_EQ(catcher.dialogs[0].text, "R1\n\nR2\n");  // CR LF shows as one line break
  EXPECT_EQ(catcher.dialogs[0].title, qApp->applicationName());
}

TEST_F(WindowLogTest, LongHistoryStaysWithinTheScreenSoOkIsReachable) {
  for (int i = 0; i < 20000; ++i) Receive("OK+RST " + std::to_string(i) + "\r\n");
  Receive(std::string(3000, 'W'));  // one long line wraps instead of widening the dialog
  ModalCatcher catcher;
  DoubleClick(form_->StatusBar1);
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  const CaughtDialog& shown = catcher.dialogs[0];
  EXPECT_LE(shown.size.height(), shown.screen.height());
  // The width limit follows the screen: on one 1000 pixels wide the dialog may take up to 580.
  EXPECT_LE(shown.size.width(), shown.screen.width() / 2 + 80);  // text column plus frame
  // The last chunk must be there in full, so the dialog may not fit the screen by cutting the
  // text's end.
  EXPECT_TRUE(shown.text.endsWith(QString(3000, 'W') + "\n"));
}

TEST_F(WindowLogTest, EmptyHistoryShowsAnEmptyDialog) {
  ModalCatcher catcher;
  DoubleClick(form_->StatusBar1);
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  // The dialog still opens when nothing has been received since the fixture cleared the history.
  EXPECT_EQ(catcher.dialogs[0].text, QString());
}

}  // namespace
