#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QString>
#include <functional>

// Controls of the window that report a double-click, as their handlers need.

class TDblClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The log box: a multi-line text box whose double-click the window handles.
class TMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The status bar in panel mode with no panels: it holds its simple-mode text without
// showing it.
class TStatusBar : public QStatusBar {
 public:
  using QStatusBar::QStatusBar;
  std::function<void()> OnDblClick;
  QString SimpleText;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};
