#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QString>
#include <functional>

// A control of the window whose double-click the window handles.
template <typename Control>
class DblClickable : public Control {
 public:
  using Control::Control;
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    Control::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick();
  }
};

using TDblClickLabel = DblClickable<QLabel>;

// The log box: a multi-line text box.
using TMemo = DblClickable<QPlainTextEdit>;

// The status bar in panel mode with no panels: it holds its simple-mode text without
// showing it.
class TStatusBar : public DblClickable<QStatusBar> {
 public:
  using DblClickable<QStatusBar>::DblClickable;
  QString SimpleText;
};
