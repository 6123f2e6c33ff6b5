// The window image readied before the window is shown, on a real X server (Xvfb in a test run):
// the X server is handed the image before anything is drawn into it, and what it shows must
// still be the window's own first drawing, over the whole window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/qt/window_image.h"

namespace {

// Draws a picture with no two neighbouring rows alike, nowhere black: memory the image had before
// the first drawing (zeros), or any part of the window left undrawn, shows as a difference.
class PatternWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int y = 0; y < height(); ++y) {
      painter.setPen(QColor::fromHsv((y * 7) % 360, 200, 120 + y % 100));
      painter.drawLine(0, y, width() - 1, y);
    }
    painter.fillRect(QRect(width() / 3, height() / 3, width() / 3, height() / 3),
                     QColor(0x2E, 0x7D, 0x32));
  }
};

QImage Rgb(const QImage& image) {
  return image.convertToFormat(QImage::Format_RGB32);
}

TEST(WindowImageOnX11, TheServerShowsTheWindowsFirstDrawingOverTheWholeWindow) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  const QSize size(1000, 700);
  PatternWindow window;
  window.setWindowFlag(Qt::FramelessWindowHint);
  window.resize(size);
  { WindowImageReadier readier(window, size); }
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage drawn = Rgb(window.grab().toImage());
  ASSERT_EQ(drawn.size(), size);
  // Read back from the server until the drawing has arrived (it is sent after the exposure).
  QImage shown;
  for (int attempt = 0; attempt < 50 && shown != drawn; ++attempt) {
    QApplication::processEvents();
    shown = Rgb(window.screen()->grabWindow(window.winId()).toImage());
    if (shown != drawn) QTest::qWait(100);
  }
  EXPECT_EQ(shown, drawn);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
