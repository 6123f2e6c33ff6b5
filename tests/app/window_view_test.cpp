// The Qt window as the form's view: what each call of the form shows, and the two dialogs and
// the error box with their texts.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "tests/app/modal_catcher.h"
#include "tests/app/window_fixture.h"

namespace {

// Calls the form's view interface on the Qt window and checks the widgets behind it; the last two
// tests go the other way, from a mouse click through the form to a dialog. Text passes through
// View() in code page 936 and sits in the widgets as Unicode, so the expectations pair Cp936 on
// one side with Utf8 on the other. SetUp adds a port before the window starts and clears the log
// afterwards, so the log tests count lines from an empty log.
class WindowViewTest : public WindowTest {
 protected:
  void SetUp() override {
    sysfs_.AddFtdiPort("ttyUSB0");  // no no-device line in the log
    StartWindow();
    window_->controls.Memo1->clear();
  }
  TFormView& View() { return *window_; }
};

TEST_F(WindowViewTest, BoxesConvertBetweenCodePage936AndTheWidgets) {
  View().SetBoxText(FormBox::edtname, Cp936("蓝牙一号"));
  EXPECT_EQ(window_->controls.edtname->text(), Utf8("蓝牙一号"));
  window_->controls.edtsign->setText(Utf8("信号-59"));
  EXPECT_EQ(View().BoxText(FormBox::edtsign), Cp936("信号-59"));
  // A character with no code page 936 form reads as '?'.
  window_->controls.edtmac->setText(Utf8("11한22"));
  // Only the character that cannot be converted is replaced; its neighbours keep their places.
  EXPECT_EQ(View().BoxText(FormBox::edtmac), "11?22");
  const std::pair<FormBox, QLineEdit*> boxes[] = {{FormBox::edtname, window_->controls.edtname},
                                                  {FormBox::edtmac, window_->controls.edtmac},
                                                  {FormBox::edtuuid, window_->controls.edtuuid},
                                                  {FormBox::edtMajor, window_->controls.edtMajor},
                                                  {FormBox::edtminor, window_->controls.edtminor},
                                                  {FormBox::edtsign, window_->controls.edtsign}};
  // Writing to the wrong widget shows at once, because the expected one does not hold the 7 yet.
  for (const auto& [box, edit] : boxes) {
    View().SetBoxText(box, "7");
    EXPECT_EQ(edit->text(), "7") << edit->objectName().toStdString();
  }
}

TEST_F(WindowViewTest, LogLinesSplitAtLineFeedsAndShowCodePage936) {
  View().AppendLogLine("first");
  View().AppendLogLine("two\nlines");
  View().AppendLogLine("ends with a break\n");
  View().AppendLogLine("");
  View().AppendLogLine(Cp936("已连接"));
  View().AppendLogLine("\xB6");  // a lone lead byte must not break the log
  const QStringList lines = MemoLines();
  // Six calls give eight lines: the line feed inside the second call and the one at the end of the
  // third each add a line, and the empty string adds one of its own. The lone lead byte is the
  // eighth; only its presence is checked, not how it looks.
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines.mid(0, 7),
            QStringList({"first", "two", "lines", "ends with a break", "", "", Utf8("已连接")}));
  View().ClearLog();
  // Asks the document, because a cleared one still has a single empty block and a count of lines
  // would not be zero.
  EXPECT_TRUE(window_->controls.Memo1->document()->isEmpty());
}

TEST_F(WindowViewTest, StatusTextIsHeldNotShown) {
  View().SetStatusText(Cp936("设置完毕"));
  // SimpleText only stores the text; currentMessage is what a QStatusBar displays, and it must
  // stay empty.
  EXPECT_EQ(window_->controls.StatusBar1->SimpleText, Utf8("设置完毕"));
  EXPECT_TRUE(window_->controls.StatusBar1->currentMessage().isEmpty());
}

TEST_F(WindowViewTest, CaptionAndButtons) {
  View().SetOpenCaption(Cp936("关闭"));
  EXPECT_EQ(window_->controls.btnOpen->text(), Utf8("关闭"));
  View().EnableButton(FormButton::btnSetName, false);
  EXPECT_FALSE(window_->controls.btnSetName->isEnabled());
  // Each call may touch only the button it names, so the other one is checked as well.
  EXPECT_TRUE(window_->controls.btnSetMac->isEnabled());
  View().EnableButton(FormButton::btnSetMac, false);
  EXPECT_FALSE(window_->controls.btnSetMac->isEnabled());
  View().EnableButton(FormButton::btnSetName, true);
  EXPECT_TRUE(window_->controls.btnSetName->isEnabled());
}

TEST_F(WindowViewTest, PortListAddsWithoutSelectingAndShowsCompletions) {
  TPortComboBox& box = *window_->controls.cbb_COM;
  View().PortListClear();
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(box.currentText(), QString());
  View().PortListAdd(Cp936("刷新"));
  View().PortListAdd("ttyUSB0");
  EXPECT_EQ(box.count(), 2);
  // A QComboBox selects the first item added to an empty list by itself; the port list must not,
  // because selecting is left to PortListSelect.
  EXPECT_EQ(box.currentIndex(), -1);
  EXPECT_EQ(box.currentText(), QString());
  View().PortListSelect(1);
  EXPECT_EQ(box.currentText(), "ttyUSB0");
  View().PortListAdd("ttyUSB1");
  // Adding a port must leave the present selection where it is.
  EXPECT_EQ(box.currentIndex(), 1);
  View().PortListComplete(0, Cp936("刷新"), 2);  // the first character typed
  EXPECT_EQ(box.currentIndex(), 0);
  EXPECT_EQ(box.currentText(), Utf8("刷新"));
  // The typed character stays unselected and the completed rest is selected, so typing on replaces
  // the rest.
  EXPECT_EQ(box.lineEdit()->selectedText(), Utf8("新"));
  View().PortListSelect(-1);
  EXPECT_EQ(box.currentIndex(), -1);
}

TEST_F(WindowViewTest, MessageDialogShowsItsTitleAndText) {
  ModalCatcher catcher;
  View().ShowMessage("bleconf", Cp936("第一行") + "\n\nR2\n");
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].objectName, "MessageDialog");
  EXPECT_EQ(catcher.dialogs[0].title, "bleconf");
  // The empty line and the final line feed must reach the dialog untrimmed.
  EXPECT_EQ(catcher.dialogs[0].text, Utf8("第一行\n\nR2\n"));
}

TEST_F(WindowViewTest, ErrorBoxShowsItsTitleAndText) {
  ModalCatcher catcher;
  View().ShowErrorBox("bleconf", Cp936("串口打开失败."));
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].objectName, "ErrorBox");
  EXPECT_EQ(catcher.dialogs[0].title, "bleconf");
  EXPECT_EQ(catcher.dialogs[0].text, Utf8("串口打开失败."));
}

TEST_F(WindowViewTest, FailingHandlerShowsTheErrorBoxWithTheApplicationTitle) {
  ModalCatcher catcher;
  window_->Form().cbb_COM.SetSelected(0);  // the refresh entry: no port to open
  QTest::mouseClick(window_->controls.btnOpen, Qt::LeftButton);
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  // The title comes from the application object here, not from an argument as in the two direct
  // calls above.
  EXPECT_EQ(catcher.dialogs[0].title, qApp->applicationName());
  EXPECT_EQ(catcher.dialogs[0].text, Utf8("串口打开失败."));
}

TEST_F(WindowViewTest, LongHistoryStaysWithinTheScreenSoOkIsReachable) {
  // Each entry ends in CR LF and a further line feed, so 20000 entries make some 40000 lines, far
  // more than a screen can show.
  for (int i = 0; i < 20000; ++i) RxHistory += "OK+RST " + std::to_string(i) + "\r\n\n";
  RxHistory += std::string(3000, 'W') + "\n";  // one long line wraps instead of widening
  ModalCatcher catcher;
  // A double-click on the status bar opens the history, so the text passes through the form and
  // not straight from the test to the view.
  QTest::mouseDClick(window_->controls.StatusBar1, Qt::LeftButton);
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  const CaughtDialog& shown = catcher.dialogs[0];
  EXPECT_LE(shown.size.height(), shown.screen.height());
  // On a screen 800 pixels wide the dialog may take 800 / 2 + 80 = 480.
  EXPECT_LE(shown.size.width(), shown.screen.width() / 2 + 80);  // text column plus frame
  // The size is limited without cutting the text: the last line is still there in full.
  EXPECT_TRUE(shown.text.endsWith(QString(3000, 'W') + "\n"));
}

}  // namespace
