// The second floor for start-up: the main window's controls, built from the control table by
// the same code the tool uses, with their texts and font, and nothing behind them (no port
// scan, no settings, no form, no handlers). What the tool costs beyond this is the cost of its
// own start-up work.
#include <QApplication>
#include <QWidget>

#include "app/form1_widgets.h"
#include "form/form_texts.h"
#include "platform/qt/qt_text.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  Form1Widgets controls(window);
  // The list as the tool shows it without adapters: the refresh entry, unselected.
  controls.cbb_COM->addItem(ToQString(kRefreshEntry));
  controls.cbb_COM->setCurrentIndex(-1);
  window.show();
  return application.exec();
}
