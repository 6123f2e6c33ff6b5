/*
 * Runs Qt's own double-click handling first, then OnDblClick if one is set; calling an empty
 * std::function would throw.
 */
#include "app/log_controls.h"

void TDblClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}

void TStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
  QStatusBar::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}
