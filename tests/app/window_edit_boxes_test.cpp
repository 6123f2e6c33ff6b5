// The edit boxes as the operator fills them: one-line boxes that never hold a line break, and
// that keep a long paste whole for the command layer to judge.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QTest>

#include "tests/app/window_fixture.h"

namespace {

class WindowEditBoxesTest : public WindowTest {
 protected:
  // Pastes `text` with the keyboard into `box` holding `before`, the cursor after `at` characters.
  void PasteInto(QLineEdit* box, const QString& before, int at, const QString& text) {
    box->setText(before);
    box->setFocus();
    box->setCursorPosition(at);
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(box, QKeySequence::Paste);
  }
};

TEST_F(WindowEditBoxesTest, APasteKeepsWhatComesBeforeItsFirstLineBreak) {
  TForm1Window& window = StartWindow();
  const struct {
    QLineEdit* box;
    FormBox formBox;
  } boxes[] = {{window.controls.edtname, FormBox::edtname},
               {window.controls.edtmac, FormBox::edtmac},
               {window.controls.edtuuid, FormBox::edtuuid},
               {window.controls.edtMajor, FormBox::edtMajor},
               {window.controls.edtminor, FormBox::edtminor}};
  for (const auto& [box, formBox] : boxes) {
    SCOPED_TRACE(box->objectName().toStdString());
    PasteInto(box, QStringLiteral("ab"), 1, QStringLiteral("Foo\r\nAT+RST"));
    EXPECT_EQ(box->text().toStdString(), "aFoob");
    EXPECT_EQ(window.BoxText(formBox), "aFoob");
    PasteInto(box, QStringLiteral("ab"), 2, QStringLiteral("x\ry"));
    EXPECT_EQ(box->text().toStdString(), "abx");
  }
}

TEST_F(WindowEditBoxesTest, ALongPasteIsKeptWhole) {
  TForm1Window& window = StartWindow();
  PasteInto(window.controls.edtname, QString(), 0, QString(70000, QLatin1Char('n')));
  EXPECT_EQ(window.BoxText(FormBox::edtname), std::string(70000, 'n'));
}

}  // namespace
