#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/application.h"
#include "app/unit1.h"
#include "platform/qt/dialogs.h"

namespace {

// Qt aborts with a long trace when no display can be reached; say it in one line instead.
bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "bleconf: no display to show the window on (DISPLAY is not set); start it "
                 "from a desktop session, or under xvfb-run\n");
    return 2;
  }
  TApplication application(argc, argv);
  try {
    Form1 = new TForm1();
    Form1->FormCreate();
  } catch (const std::exception& failure) {
    application.HandleException(failure);
    return 1;
  }
  Form1->show();
  const int result = application.exec();
  delete Form1;
  return result;
}
