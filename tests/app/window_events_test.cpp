// Every event of the window reaches its handler in the form: clicks, double-clicks, choosing
// from and typing into cbb_COM, the link, and the close request.
#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <optional>
#include <vector>

#include "form/application_rules.h"
#include "tests/app/modal_catcher.h"
#include "tests/app/url_recorder.h"
#include "tests/app/window_fixture.h"
#include "tests/support/pty_module.h"

namespace {

class WindowEventsTest : public WindowTest {
 protected:
  void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  void DoubleClick(QWidget* widget) { QTest::mouseDClick(widget, Qt::LeftButton); }
  // Index 0 is the refresh entry, so the ports in the result start at index 1.
  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < window_->controls.cbb_COM->count(); ++i) {
      entries << window_->controls.cbb_COM->itemText(i);
    }
    return entries;
  }
};

TEST_F(WindowEventsTest, ButtonClicksRunTheirHandlers) {
  sysfs_.AddFtdiPort("ttyUSB0");
  PtyModule module(DeviceFolder(), "ttyUSB0");
  module.RecordLines();
  TForm1Window& window = StartWindow();
  const auto pump = [] { QApplication::processEvents(); };
  // Must exist before the failing click below: the error box is modal and would otherwise hold
  // that click forever.
  ModalCatcher catcher;

  Click(window.controls.btnOpen);
  EXPECT_EQ(window.controls.btnOpen->text(), Utf8("关闭"));
  EXPECT_TRUE(window.Form().Comm1.Connected());

  window.controls.edtname->setText(Utf8("蓝牙一号"));
  Click(window.controls.btnSetName);
  // The colons are full-width characters; the expected command holds the twelve digits alone, so
  // the separators must be gone before sending.
  window.controls.edtmac->setText(Utf8("11：22：33：44：55：66"));
  Click(window.controls.btnSetMac);
  Click(window.controls.btnreboot);
  window.controls.edtMajor->setText("x");  // the sequence fails after its first step
  Click(window.controls.btnSetIbeacon);
  const auto lines = module.WaitForLines(4, pump);
  ASSERT_EQ(lines.size(), 4u);
  // The name goes out as UTF-8, three bytes for each of these four characters, not in code page
  // 936.
  EXPECT_EQ(lines[0].bytes, "AT+NAME\xE8\x93\x9D\xE7\x89\x99\xE4\xB8\x80\xE5\x8F\xB7\r\n");
  EXPECT_EQ(lines[1].bytes, "AT+MAC112233445566\r\n");
  EXPECT_EQ(lines[2].bytes, "AT+RST\r\n");
  // The UUID is the only step of the sequence that reaches the module: converting "x" to a number
  // fails before a second command is sent, hence four lines in all and one error box.
  EXPECT_EQ(lines[3].bytes, "AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n");
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].objectName, "ErrorBox");
  EXPECT_EQ(catcher.dialogs[0].text, "'x' is not a valid integer value.");

  Click(window.controls.btnOpen);
  EXPECT_EQ(window.controls.btnOpen->text(), Utf8("打开"));
  EXPECT_FALSE(window.controls.btnSetName->isEnabled());
  EXPECT_FALSE(window.controls.btnSetMac->isEnabled());
  window_.reset();  // closes the port before the module goes
}

TEST_F(WindowEventsTest, RepliesFromThePortReachTheLogThroughTheWindowThread) {
  sysfs_.AddFtdiPort("ttyUSB0");
  PtyModule module(DeviceFolder(), "ttyUSB0");
  TForm1Window& window = StartWindow();
  Click(window.controls.btnOpen);
  // Removes what opening the port logged, so that the reply is the only text left to compare.
  window.controls.Memo1->clear();
  module.Send("OK+Set\r\n");
  // qWaitFor keeps the event loop running, so a chunk handed to the window's thread can be handled
  // there; the history turning non-empty marks its arrival.
  ASSERT_TRUE(QTest::qWaitFor([] { return !RxHistory.empty(); }, 5000));
  EXPECT_EQ(MemoLines(), QStringList({"OK+Set", ""}));
  window_.reset();
}

TEST_F(WindowEventsTest, DoubleClicksOnLabelLogAndStatusBarRunTheirHandlers) {
  sysfs_.AddFtdiPort("ttyUSB0");
  TForm1Window& window = StartWindow();
  // Added after the window has filled its list, so ttyUSB1 can appear only if the double-click
  // scans again.
  sysfs_.AddFtdiPort("ttyUSB1");
  DoubleClick(window.controls.Label3);
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新"), "ttyUSB0", "ttyUSB1"}));

  window.Form().Comm1ReceiveData(window.Form().Comm1, "R1\r\n", 4);
  // A QPlainTextEdit gets its mouse events through its viewport, so the double-click has to be
  // sent there.
  DoubleClick(window.controls.Memo1->viewport());
  EXPECT_TRUE(window.controls.Memo1->document()->isEmpty());

  ModalCatcher catcher;
  DoubleClick(window.controls.StatusBar1);
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].objectName, "MessageDialog");
  // Clearing the log left the history alone. The chunk "R1\r\n" is stored with one more line feed,
  // and CR LF shows as a single break, which gives two breaks after R1.
  EXPECT_EQ(catcher.dialogs[0].text, "R1\n\n");
  EXPECT_EQ(catcher.dialogs[0].title, qApp->applicationName());
}

TEST_F(WindowEventsTest, ChoosingFromTheListRunsTheSelectHandler) {
  sysfs_.AddFtdiPort("ttyUSB0");
  TForm1Window& window = StartWindow();
  sysfs_.AddFtdiPort("ttyUSB1");
  TPortComboBox& box = *window.controls.cbb_COM;
  window.show();
  box.showPopup();
  QTest::keyClick(box.view(), Qt::Key_Up);  // from ttyUSB0 to the refresh entry
  QTest::keyClick(box.view(), Qt::Key_Return);
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新"), "ttyUSB0", "ttyUSB1"}));
  // The scan leaves the last port selected, not the refresh entry that was chosen.
  EXPECT_EQ(box.currentText(), "ttyUSB1");
}

TEST_F(WindowEventsTest, TypingIntoThePortListCompletesAndTypingRefreshScans) {
  sysfs_.AddFtdiPort("ttyUSB0");
  sysfs_.AddFtdiPort("ttyUSB1");
  TForm1Window& window = StartWindow();
  TPortComboBox& box = *window.controls.cbb_COM;
  box.lineEdit()->clear();
  QTest::keyClicks(box.lineEdit(), "T");
  // The typed "T" matches ttyUSB0 without regard to case and stays as typed: the field shows "T"
  // plus "tyUSB0". The added part is selected, so the next key replaces it.
  EXPECT_EQ(box.currentIndex(), 1);
  EXPECT_EQ(box.currentText(), "TtyUSB0");
  EXPECT_EQ(box.lineEdit()->selectedText(), "tyUSB0");

  // A Chinese character arrives as an input method's commit, as from a real input method.
  sysfs_.AddFtdiPort("ttyUSB2");
  box.lineEdit()->clear();
  QInputMethodEvent commit;
  commit.setCommitString(Utf8("刷"));
  // The single character is enough to complete to the refresh entry, which starts a scan. The scan
  // finds ttyUSB2 and selects it, at index 3 after the refresh entry and two older ports.
  QApplication::sendEvent(box.lineEdit(), &commit);
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新"), "ttyUSB0", "ttyUSB1", "ttyUSB2"}));
  EXPECT_EQ(box.currentIndex(), 3);
}

TEST_F(WindowEventsTest, BackspaceAndDeleteShortenACompletedPortName) {
  sysfs_.AddFtdiPort("ttyUSB0");
  TForm1Window& window = StartWindow();
  TPortComboBox& box = *window.controls.cbb_COM;
  box.lineEdit()->clear();
  QTest::keyClicks(box.lineEdit(), "tt");
  ASSERT_EQ(box.currentText(), "ttyUSB0");
  QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);  // the completion goes
  // The field must not complete again after a deletion, or ttyUSB0 would come straight back and
  // the operator could never shorten the name.
  EXPECT_EQ(box.currentText(), "tt");
  QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(box.currentText(), "t");
  QTest::keyClick(box.lineEdit(), Qt::Key_Home);
  QTest::keyClick(box.lineEdit(), Qt::Key_Delete);
  EXPECT_EQ(box.currentText(), "");
  QTest::keyClicks(box.lineEdit(), "T");  // typing completes again
  EXPECT_EQ(box.currentText(), "TtyUSB0");
}

// Keys from the keyboard go to the window, which gives them to its focus widget, the port list
// itself; QComboBox hands them on to its text field by calling the field's event() directly.
TEST_F(WindowEventsTest, KeysTypedIntoTheFocusedPortListShortenACompletedName) {
  struct Case {
    const char* name;
    std::vector<Qt::Key> keys;  // after typing "tt", which completes to ttyUSB0
    QString shown;
    QString selected;
  };
  // In the last row Backspace removes the selected "yUSB0" and leaves "tt"; y then makes "tty",
  // which completes again with "USB0" selected.
  const Case cases[] = {
      {"Backspace", {Qt::Key_Backspace}, "tt", ""},
      {"Delete", {Qt::Key_Delete}, "tt", ""},
      {"Backspace twice", {Qt::Key_Backspace, Qt::Key_Backspace}, "t", ""},
      {"Backspace, then y completes", {Qt::Key_Backspace, Qt::Key_Y}, "ttyUSB0", "USB0"},
  };
  sysfs_.AddFtdiPort("ttyUSB0");
  TForm1Window& window = StartWindow();
  TPortComboBox& box = *window.controls.cbb_COM;
  // The focus widget is set only in an active window, and windowHandle() is null before the native
  // window exists, so showing and activating come before the keys.
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  box.setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &box);
  QWindow* const keyboard = window.windowHandle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty field, so the same two keys lead to the same completion
    // whatever the case before it left.
    box.lineEdit()->clear();
    QTest::keyClick(keyboard, 't');
    QTest::keyClick(keyboard, 't');
    ASSERT_EQ(box.currentText(), "ttyUSB0");
    ASSERT_EQ(box.lineEdit()->selectedText(), "yUSB0");
    for (const Qt::Key key : c.keys) QTest::keyClick(keyboard, key);
    EXPECT_EQ(box.currentText(), c.shown);
    EXPECT_EQ(box.lineEdit()->selectedText(), c.selected);
  }
}

TEST_F(WindowEventsTest, TheLinkOpensTheDriverPage) {
  TForm1Window& window = StartWindow();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  UrlRecorder recorder;
  // Both schemes are redirected, so no browser starts whichever of them the address uses.
  QDesktopServices::setUrlHandler("https", &recorder, "Open");
  QDesktopServices::setUrlHandler("http", &recorder, "Open");
  QLabel* link = window.controls.CnAALinkLabel1;
  // A click activates the link only where its text is drawn, so the point lies near the left edge
  // at half height.
  const QPoint onText(4, link->height() / 2);
  QTest::mouseClick(link, Qt::LeftButton, {}, onText);
  // URL handlers belong to the whole process, so they are removed before other tests run.
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("http");
  EXPECT_EQ(recorder.opened, QStringList({QString::fromStdString(DriverPageAddress())}));
}

TEST_F(WindowEventsTest, CloseRunsFormCloseAndStaysOpenWhenItFails) {
  TForm1Window& window = StartWindow();
  window.show();
  // An empty box is not a number, so FormClose fails and the window must refuse to close, keeping
  // the operator's input on view.
  window.controls.edtminor->setText("");
  ModalCatcher catcher;
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].objectName, "ErrorBox");
  EXPECT_EQ(catcher.dialogs[0].text, "'' is not a valid integer value.");

  window.controls.edtminor->setText("5");
  EXPECT_TRUE(window.close());
  // The close that succeeds writes the settings file, with CR LF line ends.
  EXPECT_NE(ReadBytes(ConfigPath()).find("MIMOR=5\r\n"), std::string::npos);
}

}  // namespace
