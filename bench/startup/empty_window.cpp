// The lowest floor for start-up: a Qt Widgets program that shows one empty window and waits
// to be closed.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("startup floor"));
  window.resize(528, 428);
  window.show();
  return application.exec();
}
