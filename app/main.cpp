/*
 * Answers --version without starting Qt, then creates the application and window, runs FormCreate
 * and enters the event loop.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "app/application.h"
#include "app/form1_window.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/display.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("bleconf %s\n", BLECONF_VERSION);
    return 0;
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "bleconf: no display to show the window on (DISPLAY is not set); start it "
                 "from a desktop session, or under xvfb-run\n");
    return 2;
  }
  TApplication application(argc, argv);
  // Declared after application, so it is destroyed first: widgets must not outlive the
  // QApplication.
  std::unique_ptr<TForm1Window> window;
  try {
    window = std::make_unique<TForm1Window>();
    // Set before FormCreate, so a failure there is shown through the form.
    Form1 = &window->Form();
    Form1->FormCreate();
  } catch (const std::exception& failure) {
    application.HandleException(failure);
    return 1;
  }
  window->show();
  return application.exec();
}
