// The window's controls, their geometry, presets and tab order.
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/build_settings.h"
#include "app/unit1.h"

namespace {

// Returns the control with its own type, not QWidget*, so a new TMemo or TStatusBar can be placed
// and assigned in one expression. Coordinates are relative to the control's parent.
template <typename Control>
Control* Place(Control* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
  return control;
}

// The caption is decoded as UTF-8. The parent given here owns the label and deletes it.
QLabel* MakeLabel(QWidget* parent, const char* caption, int left, int top, int width, int height) {
  return Place(new QLabel(QString::fromUtf8(caption), parent), left, top, width, height);
}

QLineEdit* MakeEdit(QWidget* parent, const char* preset, int left, int top, int width, int height) {
  return Place(new QLineEdit(QString::fromUtf8(preset), parent), left, top, width, height);
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int left, int top, int width,
                        int height) {
  return Place(new QPushButton(QString::fromUtf8(caption), parent), left, top, width, height);
}

// The hint of the number boxes: two blanks before 0X.
const char* const kNumberHint = "123456 or  0X1234";

}  // namespace

// Has to run before WireEvents and ScanComPorts, which use the control pointers set here. Children
// are placed by absolute coordinates with no layout manager.
void TForm1::CreateControls() {
  setWindowTitle(QString::fromUtf8("配置软件"));
  // CustomizeWindowHint drops the default title bar buttons, so just the title and the close
  // button are asked for.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Fixed because nothing would rearrange the controls on a resize. The status bar at top 409 with
  // height 19 ends exactly at 428.
  setFixedSize(528, 428);
  move(537, 173);
  QFont face(QStringLiteral("WenQuanYi Micro Hei"));
  face.setPixelSize(11);
  setFont(face);

  Label1 = MakeLabel(this, "蓝牙名称", 56, 72, 73, 13);
  Label2 = MakeLabel(this, "蓝牙MAC地址", 56, 112, 89, 13);
  Label3 = Place(new TDblClickLabel(QString::fromUtf8("通信端口"), this), 56, 24, 73, 13);
  CnAALinkLabel1 =
      MakeLabel(this, "<a href=\"" BLECONF_DRIVER_SITE "/NetDisk/down/id/315\">USB驱动下载 </a>",
                400, 24, 65, 13);
  // A click on the link emits linkActivated, and the handler connected in WireEvents opens the
  // address.
  CnAALinkLabel1->setTextFormat(Qt::RichText);
  CnAALinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  edtname = MakeEdit(this, "BTMAC", 160, 68, 105, 21);
  edtmac = MakeEdit(this, "5a3c7e19b2d4 ", 160, 108, 105, 21);
  btnSetName = MakeButton(this, "设置", 296, 64, 75, 25);
  btnSetMac = MakeButton(this, "设置", 296, 104, 75, 25);
  StatusBar1 = Place(new TStatusBar(this), 0, 409, 528, 19);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setFocusPolicy(Qt::NoFocus);
  cbb_COM = Place(new TPortComboBox(this), 160, 16, 105, 21);
  btnOpen = MakeButton(this, "打开", 296, 16, 73, 25);
  btnreboot = MakeButton(this, "重启", 416, 96, 75, 25);

  // Controls inside the box count from its corner: edtuuid at 72, 27 lies at 112, 179 in the
  // window.
  GroupBox1 = Place(new QGroupBox(QStringLiteral("iBeacon"), this), 40, 152, 457, 121);
  Label4 = MakeLabel(GroupBox1, "UUID: ", 32, 32, 32, 13);
  Label5 = MakeLabel(GroupBox1, "Major", 40, 76, 49, 13);
  Label6 = MakeLabel(GroupBox1, "Mimor", 145, 75, 34, 13);
  Label7 = MakeLabel(GroupBox1, "IBSING", 242, 77, 41, 13);
  Label7->setToolTip(QString::fromUtf8("一米时信号标定值"));
  Label7->hide();
  edtuuid = MakeEdit(GroupBox1, "fda50693a4e24fb1afcfc6eb07647825", 72, 27, 273, 21);
  btnSetIbeacon = MakeButton(GroupBox1, "设置", 368, 32, 67, 65);
  edtMajor = MakeEdit(GroupBox1, "10001", 77, 71, 57, 21);
  edtminor = MakeEdit(GroupBox1, "19641", 179, 72, 46, 21);
  edtsign = MakeEdit(GroupBox1, "-65", 288, 71, 46, 21);
  for (QLineEdit* numberBox : {edtMajor, edtminor, edtsign}) {
    numberBox->setToolTip(QString::fromUtf8(kNumberHint));
  }
  // Hidden, yet still in use: FormCreate fills this box and FormClose saves its number.
  edtsign->hide();

  Memo1 = Place(new TMemo(this), 40, 280, 457, 121);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control instead of putting a tab character into the log.
  Memo1->setTabChangesFocus(true);

  QWidget* tabOrder[] = {edtname,   edtmac,  btnSetName,    btnSetMac, cbb_COM,  btnOpen,
                         btnreboot, edtuuid, btnSetIbeacon, edtMajor,  edtminor, Memo1};
  // Links neighbours pair by pair, front to back, so 12 entries take 11 calls. The hidden edtsign
  // is left out.
  for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  edtname->setFocus();
}
