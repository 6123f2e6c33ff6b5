// The window's icon is the 32 x 32 rendering of the picture the installed theme icons are
// made from (dist/bleconf.svg), compiled into the program. Compared premultiplied, as a
// pixmap holds it.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <cstdlib>

#include "app/application.h"

TEST(ApplicationIcon, IsTheRenderedPictureAsOne32By32ImageWithAlpha) {
  const QIcon icon = TApplication::windowIcon();
  ASSERT_FALSE(icon.isNull()) << "no icon: the resource :/bleconf.png is not in the program";
  EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});

  const QImage shown =
      icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage rendered = QImage(QStringLiteral(BLECONF_RENDERED_ICON))
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  ASSERT_FALSE(rendered.isNull()) << BLECONF_RENDERED_ICON;
  EXPECT_EQ(shown.depth(), 32);
  EXPECT_TRUE(shown.hasAlphaChannel());
  EXPECT_TRUE(shown == rendered) << "the window shows another picture than " BLECONF_RENDERED_ICON;
  // Transparent corners around an opaque picture: the picture really is there.
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(shown.pixel(16, 3)), 255);
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
