// Shows the window with its presets on the real display (Xvfb in the test run) and saves a
// picture of the screen, so a person can check that no text is boxes or clipped.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "app/application.h"
#include "app/form1_window.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot OUT.png\n");
    return 2;
  }
  TApplication application(argc, argv);
  FormSetup setup;
  setup.config = {"/nonexistent/config.ini", ""};  // presets
  setup.ports.sysfsRoot = "/nonexistent";
  TForm1Window form(setup);
  form.Form().FormCreate();
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  QTest::qWait(300);
  const QPixmap shot = form.screen()->grabWindow(0, 537, 173, form.width(), form.height());
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) return 1;
  std::printf("window picture saved to %s\n", argv[1]);
  return 0;
}
