// The window built from the control table: each control at its place with its text, the
// frame, the fonts, and the Tab cycle.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "form/form1_controls.h"
#include "platform/qt/qt_text.h"
#include "tests/app/window_fixture.h"

namespace {

// These widget classes have no common getter for their text, so each is tried in turn; a widget of
// another class gives an empty string.
QString TextOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

class WindowLayoutTest : public WindowTest {};

TEST_F(WindowLayoutTest, EveryControlOfTheTableHasItsPlaceTextHintAndVisibility) {
  TForm1Window& window = StartWindow();
  window.show();
  for (const ControlRow& control : kForm1Controls) {
    SCOPED_TRACE(control.name);
    auto* widget = window.findChild<QWidget*>(QString::fromLatin1(control.name));
    ASSERT_NE(widget, nullptr);
    // geometry() is relative to the parent widget, so for a control in GroupBox1 the table's left
    // and top count from the group box.
    EXPECT_EQ(widget->geometry(), QRect(control.left, control.top, control.width, control.height));
    EXPECT_EQ(widget->parentWidget(),
              control.inGroupBox1 ? static_cast<QWidget*>(window.controls.GroupBox1) : &window);
    // isVisible() is true only when the window itself is shown too, which is why show() comes
    // before the loop.
    EXPECT_EQ(widget->isVisible(), control.visible);
    EXPECT_TRUE(widget->isEnabled());
    EXPECT_EQ(widget->toolTip(), control.hint ? ToQString(control.hint) : QString());
    // A link label holds its caption inside an anchor tag, so the text is looked for between the
    // tag's end and the closing tag. A row with empty text is not compared.
    if (control.kind == ControlKind::LinkLabel) {
      EXPECT_TRUE(TextOf(widget).contains(">" + ToQString(control.text) + "</a>"));
    } else if (*control.text) {
      EXPECT_EQ(TextOf(widget), ToQString(control.text));
    }
  }
}

TEST_F(WindowLayoutTest, WindowIsAFixedDialogWithItsCaptionAndFont) {
  TForm1Window& window = StartWindow();
  window.show();
  EXPECT_EQ(window.size(), QSize(kForm1Frame.clientWidth, kForm1Frame.clientHeight));
  // Equal minimum and maximum sizes are what stops the operator from resizing the window.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_EQ(window.windowTitle(), Utf8("配置软件"));
  EXPECT_TRUE(window.windowFlags() & Qt::Dialog);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.pos(), QPoint(kForm1Frame.left, kForm1Frame.top));
  // pixelSize() is -1 for a font given in points, so this also checks that the size was set in
  // pixels.
  EXPECT_EQ(window.font().pixelSize(), kForm1Frame.fontPixelHeight);
  EXPECT_EQ(window.controls.edtname->font().pixelSize(), kForm1Frame.fontPixelHeight);
}

TEST_F(WindowLayoutTest, LinkOpensTheDriverPageOnlyThroughTheTool) {
  TForm1Window& window = StartWindow();
  EXPECT_TRUE(window.controls.CnAALinkLabel1->text().contains("/NetDisk/down/id/315\""));
  // With this off, QLabel does not open the address itself but emits linkActivated, which leaves
  // the opening to the program.
  EXPECT_FALSE(window.controls.CnAALinkLabel1->openExternalLinks());
}

TEST_F(WindowLayoutTest, EveryCaptionFitsItsLabel) {
  TForm1Window& window = StartWindow();
  for (const ControlRow& control : kForm1Controls) {
    if (control.kind != ControlKind::Label && control.kind != ControlKind::LinkLabel) continue;
    SCOPED_TRACE(control.name);
    auto* label = window.findChild<QLabel*>(QString::fromLatin1(control.name));
    ASSERT_NE(label, nullptr);
    // A trailing blank draws nothing, so only the glyphs before it must fit.
    const QString caption = ToQString(control.text).trimmed();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(caption), label->width());
    // The font's line height may exceed the label by one pixel: a label 12 high accepts a font
    // height of 13 but not 14.
    EXPECT_LE(label->fontMetrics().height(), label->height() + 1);
  }
}

TEST_F(WindowLayoutTest, FirstFocusAndTabCycleFollowTheTable) {
  TForm1Window& window = StartWindow();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto named = [&](const char* name) {
    return window.findChild<QWidget*>(QString::fromLatin1(name));
  };
  EXPECT_EQ(QApplication::focusWidget(), named(kForm1TabCycle.front()));
  // The loop runs up to and including size(), so the last Tab checks the wrap to the start: with
  // three names, i = 1, 2, 3 expects entries 1, 2, 0.
  for (std::size_t i = 1; i <= kForm1TabCycle.size(); ++i) {
    const char* expected = kForm1TabCycle[i % kForm1TabCycle.size()];
    // Tab goes to whatever holds the focus now, so one wrong stop shifts the steps after it as
    // well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    // An editable combo box gives the focus to its line edit.
    if (focused && focused->parentWidget() == window.controls.cbb_COM) {
      focused = window.controls.cbb_COM;
    }
    EXPECT_EQ(focused, named(expected))
        << expected << ", not " << (focused ? focused->objectName().toStdString() : "none");
  }
}

}  // namespace
