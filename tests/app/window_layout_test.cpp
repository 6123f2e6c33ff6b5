// The window's controls, presets, tab order and start-up.
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/application.h"
#include "app/startup_line.h"
#include "form_fixture.h"
#include "platform/qt/dialogs.h"

namespace {

struct ControlRow {
  const char* name;
  QRect geometry;
  const char* text;  // caption or preset text, UTF-8; nullptr where the control has none
  bool visible;
};

QWidget* ControlNamed(TForm1& form, const std::string& name) {
  const std::pair<const char*, QWidget*> controls[] = {{"Label1", form.Label1},
                                                       {"Label2", form.Label2},
                                                       {"Label3", form.Label3},
                                                       {"CnAALinkLabel1", form.CnAALinkLabel1},
                                                       {"edtname", form.edtname},
                                                       {"edtmac", form.edtmac},
                                                       {"btnSetName", form.btnSetName},
                                                       {"btnSetMac", form.btnSetMac},
                                                       {"StatusBar1", form.StatusBar1},
                                                       {"cbb_COM", form.cbb_COM},
                                                       {"btnOpen", form.btnOpen},
                                                       {"btnreboot", form.btnreboot},
                                                       {"GroupBox1", form.GroupBox1},
                                                       {"Label4", form.Label4},
                                                       {"Label5", form.Label5},
                                                       {"Label6", form.Label6},
                                                       {"Label7", form.Label7},
                                                       {"edtuuid", form.edtuuid},
                                                       {"btnSetIbeacon", form.btnSetIbeacon},
                                                       {"edtMajor", form.edtMajor},
                                                       {"edtminor", form.edtminor},
                                                       {"edtsign", form.edtsign},
                                                       {"Memo1", form.Memo1}};
  for (const auto& [controlName, widget] : controls) {
    if (name == controlName) return widget;
  }
  return nullptr;
}

QString TextOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

const ControlRow kLayout[] = {
    {"Label1", {56, 72, 73, 13}, "蓝牙名称", true},
    {"Label2", {56, 112, 89, 13}, "蓝牙MAC地址", true},
    {"Label3", {56, 24, 73, 13}, "通信端口", true},
    {"CnAALinkLabel1", {400, 24, 65, 13}, nullptr, true},
    {"edtname", {160, 68, 105, 21}, "BTMAC", true},
    {"edtmac", {160, 108, 105, 21}, "5a3c7e19b2d4 ", true},
    {"btnSetName", {296, 64, 75, 25}, "设置", true},
    {"btnSetMac", {296, 104, 75, 25}, "设置", true},
    {"StatusBar1", {0, 409, 528, 19}, nullptr, true},
    {"cbb_COM", {160, 16, 105, 21}, nullptr, true},
    {"btnOpen", {296, 16, 73, 25}, "打开", true},
    {"btnreboot", {416, 96, 75, 25}, "重启", true},
    {"GroupBox1", {40, 152, 457, 121}, "iBeacon", true},
    {"Label4", {32, 32, 32, 13}, "UUID: ", true},
    {"Label5", {40, 76, 49, 13}, "Major", true},
    {"Label6", {145, 75, 34, 13}, "Mimor", true},
    {"Label7", {242, 77, 41, 13}, "IBSING", false},
    {"edtuuid", {72, 27, 273, 21}, "fda50693a4e24fb1afcfc6eb07647825", true},
    {"btnSetIbeacon", {368, 32, 67, 65}, "设置", true},
    {"edtMajor", {77, 71, 57, 21}, "10001", true},
    {"edtminor", {179, 72, 46, 21}, "19641", true},
    {"edtsign", {288, 71, 46, 21}, "-65", false},
    {"Memo1", {40, 280, 457, 121}, "", true},
};

class WindowLayoutTest : public FormTest {};

TEST_F(WindowLayoutTest, EveryControlHasItsGeometryPresetAndVisibility) {
  TForm1& form = StartForm();
  form.show();
  for (const ControlRow& row : kLayout) {
    SCOPED_TRACE(row.name);
    QWidget* control = ControlNamed(form, row.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), row.geometry);
    EXPECT_EQ(control->isVisible(), row.visible);
    EXPECT_TRUE(control->isEnabled());
    if (row.text && *row.text) {
      EXPECT_EQ(TextOf(control), Utf8(row.text));
    }
  }
  EXPECT_EQ(form.GroupBox1, form.edtuuid->parentWidget());
}

TEST_F(WindowLayoutTest, WindowIsAFixedDialogWithItsCaption) {
  TForm1& form = StartForm();
  form.show();
  EXPECT_EQ(form.size(), QSize(528, 428));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.windowTitle(), Utf8("配置软件"));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.pos(), QPoint(537, 173));
}

TEST_F(WindowLayoutTest, HintsAndLinkAreSet) {
  TForm1& form = StartForm();
  for (QLineEdit* box : {form.edtMajor, form.edtminor, form.edtsign}) {
    EXPECT_EQ(box->toolTip(), Utf8("123456 or  0X1234"));
  }
  EXPECT_EQ(form.Label7->toolTip(), Utf8("一米时信号标定值"));
  EXPECT_TRUE(form.CnAALinkLabel1->text().contains(Utf8(">USB驱动下载 </a>")));
  EXPECT_TRUE(form.CnAALinkLabel1->text().contains(Utf8("/NetDisk/down/id/315\"")));
  EXPECT_FALSE(form.CnAALinkLabel1->openExternalLinks());
}

TEST_F(WindowLayoutTest, EveryCaptionFitsItsLabel) {
  TForm1& form = StartForm();
  // The link's trailing blank draws nothing, so only the glyphs before it must fit.
  const std::pair<QLabel*, const char*> captions[] = {
      {form.Label1, "蓝牙名称"}, {form.Label2, "蓝牙MAC地址"},
      {form.Label3, "通信端口"}, {form.CnAALinkLabel1, "USB驱动下载"},
      {form.Label4, "UUID:"},    {form.Label5, "Major"},
      {form.Label6, "Mimor"}};
  for (const auto& [label, caption] : captions) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(Utf8(caption)), label->width()) << caption;
    EXPECT_LE(label->fontMetrics().height(), label->height() + 1) << caption;
  }
}

TEST_F(WindowLayoutTest, TabCyclesThroughTheControlsInOrder) {
  TForm1& form = StartForm();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.edtname);
  const std::vector<QWidget*> order = {
      form.edtmac,  form.btnSetName,    form.btnSetMac, form.cbb_COM,  form.btnOpen, form.btnreboot,
      form.edtuuid, form.btnSetIbeacon, form.edtMajor,  form.edtminor, form.Memo1,   form.edtname};
  for (QWidget* expected : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    // An editable combo box gives the focus to its line edit.
    if (focused && focused->parentWidget() == form.cbb_COM) focused = form.cbb_COM;
    EXPECT_EQ(focused, expected) << (focused ? focused->metaObject()->className() : "none");
  }
}

TEST(ApplicationTitle, ExecutableNameCutAtFirstDotRestLowerCase) {
  EXPECT_EQ(ApplicationTitleFor("bleconf"), "bleconf");
  EXPECT_EQ(ApplicationTitleFor("BLECONF.exe"), "Bleconf");
  EXPECT_EQ(ApplicationTitleFor("Ble.Conf.exe"), "Ble");
  EXPECT_EQ(ApplicationTitleFor("X"), "X");
}

TEST(ErrorBoxText, FullStopAfterMessagesEndingAboveTheFullStop) {
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Unable to write to /x/config.ini", "Unable to write to /x/config.ini."},
      {"ends in a quote'", "ends in a quote'"},
      {"ends in a dot.", "ends in a dot."},
      {"ends in a dash-", "ends in a dash-"},
      {Cp936("串口打开失败"), Cp936("串口打开失败") + "."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(StartupLine, ContactTwoBlanksAndTheBuildDate) {
  EXPECT_EQ(StartupLine("Maker", "Jun 17 2020"), "Maker  Jun 17 2020");
  EXPECT_EQ(StartupLine("Maker", "Jun  7 2020"), "Maker  Jun 7 2020");
}

TEST_F(WindowLayoutTest, StartupLineIsTheFirstLogLineWhenAPortIsFound) {
  AddFtdiPort("ttyUSB0");
  StartForm();
  const QStringList lines = MemoLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(StartupLine("", __DATE__).c_str())) << lines[0].toStdString();
}

TEST_F(WindowLayoutTest, NoDeviceLineComesBeforeTheStartupLine) {
  StartForm();
  const QStringList lines = MemoLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], Utf8("检测不到设备，请确认已安装USB驱动并已插入设备"));
  EXPECT_TRUE(lines[1].endsWith(StartupLine("", __DATE__).c_str()));
}

}  // namespace
