/*
 * Two modal boxes that turn code page 936 text into a QString and return once the user has closed
 * them. The error box leaves its layout to QMessageBox. The message dialog measures its text
 * against the screen, fixes the text view to that size and lets the layout fit the window around
 * it.
 */
#include "platform/qt/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/qt_text.h"

namespace {

// Texts up to this size are measured to fit the dialog to them; a longer one (a long receive
// history) takes the largest size at once, so the dialog opens quickly.
constexpr qsizetype kMeasuredTextLimit = 64 * 1024;

QSize DialogTextSize(const QString& text, const QFontMetrics& metrics, const QRect& screen) {
  const int maxWidth = screen.width() / 2;
  const int maxHeight = screen.height() * 2 / 3;
  if (text.size() > kMeasuredTextLimit) return {maxWidth, maxHeight};
  // The rectangle is practically bottomless, so only its width wraps lines and the height comes
  // out as the text needs.
  const QRect bounds =
      metrics.boundingRect(QRect(0, 0, maxWidth, 1 << 24), Qt::TextWordWrap | Qt::AlignLeft, text);
  // An 800 by 600 screen allows at most 400 by 400. std::clamp needs its bounds in order, which
  // for the width holds from a screen width of 240 up.
  return {std::clamp(bounds.width(), 120, maxWidth),
          std::clamp(bounds.height(), metrics.height(), maxHeight)};
}

}  // namespace

void ShowErrorBox(QWidget* owner, const QString& title, const std::string& cp936Text) {
  QMessageBox box(QMessageBox::Critical, title, ToQString(cp936Text), QMessageBox::Ok, owner);
  box.setObjectName("ErrorBox");
  box.exec();
}

void ShowMessageDialog(QWidget* owner, const QString& title, const std::string& cp936Text) {
  QDialog dialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint);
  dialog.setObjectName("MessageDialog");
  dialog.setWindowTitle(title);

  auto* view = new QPlainTextEdit(&dialog);
  view->setObjectName("MessageText");
  view->setReadOnly(true);
  view->setFrameShape(QFrame::NoFrame);
  view->viewport()->setAutoFillBackground(false);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->setPlainText(ToQString(cp936Text));

  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  const QSize textSize =
      DialogTextSize(view->toPlainText(), view->fontMetrics(),
                     screen ? screen->availableGeometry() : QRect(0, 0, 800, 600));
  const int margin = 2 * static_cast<int>(view->document()->documentMargin()) + 4;
  // Room for the scroll bar is kept even when none shows, so its appearing does not narrow the
  // measured text width.
  view->setFixedSize(textSize.width() + margin + view->verticalScrollBar()->sizeHint().width(),
                     textSize.height() + margin);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(view);
  layout->addWidget(buttons, 0, Qt::AlignHCenter);
  // The window keeps to the layout's size hint, so the user cannot resize it away from the fixed
  // view.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  dialog.exec();
}
