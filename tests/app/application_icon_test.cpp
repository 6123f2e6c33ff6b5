// The window's icon is the 32 x 32 rendering of the picture the installed theme icons are
// made from (dist/bleconf.svg), compiled into the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>

TEST(ApplicationIcon, IsTheRenderedPictureAsOne32By32ImageWithAlpha) {
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull()) << "no icon: the resource :/bleconf.png is not in the program";
  EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});

  const QImage shown = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage rendered =
      QImage(QStringLiteral(BLECONF_RENDERED_ICON)).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(rendered.isNull()) << BLECONF_RENDERED_ICON;
  EXPECT_EQ(shown.depth(), 32);
  EXPECT_TRUE(shown.hasAlphaChannel());
  EXPECT_EQ(shown, rendered);
  // Transparent corners around an opaque picture: the picture really is there.
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(shown.pixel(16, 3)), 255);
}
