// The port list cbb_COM: filled by the scan at start, on a double-click of its label, and on
// choosing or typing the refresh entry.
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "form_fixture.h"

namespace {

// Checks which entries a scan puts into the port list, which one it selects, and which actions
// start another scan. Adapters added before StartForm are found by the first scan; one added
// afterwards acts as a probe, since it appears in Entries only if a further scan ran. The refresh
// entry holds index 0, so ports count from 1, and a scan selects the last port, or nothing when
// there is none.
class WindowPortsTest : public FormTest {
 protected:
  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < form_->cbb_COM->count(); ++i) entries << form_->cbb_COM->itemText(i);
    return entries;
  }
  // Letters are typed as keys; Chinese characters arrive as an input method's commit, as
  // they do from a real input method.
  void Type(const QString& text) {
    // The first character decides for the whole text, so the text must not be empty and should not
    // mix the two kinds.
    if (text.front().unicode() < 0x80) {
      QTest::keyClicks(form_->cbb_COM->lineEdit(), text);
      return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // sendEvent delivers before it returns, so a test can check the list straight away.
    QApplication::sendEvent(form_->cbb_COM->lineEdit(), &commit);
  }
};

TEST_F(WindowPortsTest, StartWithoutPortsLeavesOnlyTheRefreshEntryUnselected) {
  StartForm();
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新")}));
  EXPECT_EQ(form_->cbb_COM->currentIndex(), -1);
  EXPECT_EQ(form_->cbb_COM->currentText(), QString());
}

TEST_F(WindowPortsTest, StartListsAdaptersAndSelectsTheLast) {
  // Added in the wrong order on purpose: the list sorts by number, so ttyUSB2 comes before
  // ttyUSB10, where plain text order would put ttyUSB10 first.
  AddFtdiPort("ttyUSB10");
  AddFtdiPort("ttyUSB2");
  StartForm();
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新"), "ttyUSB2", "ttyUSB10"}));
  EXPECT_EQ(form_->cbb_COM->currentIndex(), 2);
  EXPECT_EQ(form_->cbb_COM->currentText(), "ttyUSB10");
}

TEST_F(WindowPortsTest, DoubleClickOnThePortLabelScansAgain) {
  AddFtdiPort("ttyUSB0");
  StartForm();
  AddFtdiPort("ttyUSB1");
  QTest::mouseDClick(form_->Label3, Qt::LeftButton);
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新"), "ttyUSB0", "ttyUSB1"}));
  EXPECT_EQ(form_->cbb_COM->currentText(), "ttyUSB1");
}

TEST_F(WindowPortsTest, ChoosingAPortDoesNothingChoosingRefreshScans) {
  AddFtdiPort("ttyUSB0");
  AddFtdiPort("ttyUSB1");
  StartForm();
  AddFtdiPort("ttyUSB2");
  form_->cbb_COM->setCurrentIndex(1);
  // Qt emits activated only for a choice made by the user, so the test emits it after setting the
  // index.
  emit form_->cbb_COM->activated(1);
  // The refresh entry and two ports; ttyUSB2 would make it four.
  EXPECT_EQ(Entries().size(), 3);
  EXPECT_EQ(form_->cbb_COM->currentText(), "ttyUSB0");

  form_->cbb_COM->setCurrentIndex(0);
  emit form_->cbb_COM->activated(0);
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新"), "ttyUSB0", "ttyUSB1", "ttyUSB2"}));
  EXPECT_EQ(form_->cbb_COM->currentText(), "ttyUSB2");
}

TEST_F(WindowPortsTest, TypingTheFirstCharacterOfRefreshStartsAScan) {
  AddFtdiPort("ttyUSB0");
  StartForm();
  AddFtdiPort("ttyUSB1");
  form_->cbb_COM->lineEdit()->clear();
  Type(Utf8("刷"));
  EXPECT_EQ(Entries(), QStringList({Utf8("刷新"), "ttyUSB0", "ttyUSB1"}));
  // The selection is the last port found by the scan, not the refresh entry whose first character
  // was typed.
  EXPECT_EQ(form_->cbb_COM->currentIndex(), 2);
}

TEST_F(WindowPortsTest, TypedTextCompletesToTheFirstEntryWithoutCaseAndStartsNothing) {
  AddFtdiPort("ttyUSB0");
  AddFtdiPort("ttyUSB1");
  StartForm();
  AddFtdiPort("ttyUSB2");  // a scan would list it
  form_->cbb_COM->lineEdit()->clear();
  Type("T");
  EXPECT_EQ(form_->cbb_COM->currentIndex(), 1);
  // The typed T keeps its case and the rest comes from the entry ttyUSB0. That rest is selected,
  // so the next key replaces it.
  EXPECT_EQ(form_->cbb_COM->currentText(), "TtyUSB0");
  EXPECT_EQ(form_->cbb_COM->lineEdit()->selectedText(), "tyUSB0");
  EXPECT_EQ(Entries().size(), 3);
}

TEST_F(WindowPortsTest, TypedTextThatBeginsNoEntryChangesNothing) {
  AddFtdiPort("ttyUSB0");
  StartForm();
  form_->cbb_COM->lineEdit()->clear();
  Type("x");
  // The index stays on ttyUSB0 although the text no longer matches it.
  EXPECT_EQ(form_->cbb_COM->currentIndex(), 1);
  EXPECT_EQ(form_->cbb_COM->currentText(), "x");
}

}  // namespace
