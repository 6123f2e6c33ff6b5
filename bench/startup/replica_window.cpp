// The second floor for start-up: the main window's controls at their geometry, with their
// texts and font, and nothing behind them (no port scan, no settings, no handlers). What the
// tool costs beyond this is the cost of its own start-up work.
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

namespace {

enum class Kind { Label, Link, Edit, Button, Combo, Status, Group, Memo };

struct Control {
  Kind kind;
  bool inGroup;  // a child of the iBeacon group box
  int left, top, width, height;
  const char* text;  // UTF-8
  const char* hint = nullptr;
  bool hidden = false;
};

const char* const kNumberHint = "123456 or  0X1234";

// The control table in creation order.
const Control kControls[] = {
    {Kind::Label, false, 56, 72, 73, 13, "蓝牙名称"},
    {Kind::Label, false, 56, 112, 89, 13, "蓝牙MAC地址"},
    {Kind::Label, false, 56, 24, 73, 13, "通信端口"},
    {Kind::Link, false, 400, 24, 65, 13,
     "<a href=\"https://www.example.com/NetDisk/down/id/315\">USB驱动下载 </a>"},
    {Kind::Edit, false, 160, 68, 105, 21, "BTMAC"},
    {Kind::Edit, false, 160, 108, 105, 21, "5a3c7e19b2d4 "},
    {Kind::Button, false, 296, 64, 75, 25, "设置"},
    {Kind::Button, false, 296, 104, 75, 25, "设置"},
    {Kind::Status, false, 0, 409, 528, 19, ""},
    {Kind::Combo, false, 160, 16, 105, 21, "刷新"},
    {Kind::Button, false, 296, 16, 73, 25, "打开"},
    {Kind::Button, false, 416, 96, 75, 25, "重启"},
    {Kind::Group, false, 40, 152, 457, 121, "iBeacon"},
    {Kind::Label, true, 32, 32, 32, 13, "UUID: "},
    {Kind::Label, true, 40, 76, 49, 13, "Major"},
    {Kind::Label, true, 145, 75, 34, 13, "Mimor"},
    {Kind::Label, true, 242, 77, 41, 13, "IBSING", "一米时信号标定值", true},
    {Kind::Edit, true, 72, 27, 273, 21, "fda50693a4e24fb1afcfc6eb07647825"},
    {Kind::Button, true, 368, 32, 67, 65, "设置"},
    {Kind::Edit, true, 77, 71, 57, 21, "10001", kNumberHint},
    {Kind::Edit, true, 179, 72, 46, 21, "19641", kNumberHint},
    {Kind::Edit, true, 288, 71, 46, 21, "-65", kNumberHint, true},
    {Kind::Memo, false, 40, 280, 457, 121, ""},
};

QWidget* Make(const Control& control, QWidget* parent) {
  const QString text = QString::fromUtf8(control.text);
  switch (control.kind) {
    case Kind::Label:
      return new QLabel(text, parent);
    case Kind::Link: {
      auto* link = new QLabel(text, parent);
      link->setTextFormat(Qt::RichText);
      link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
      return link;
    }
    case Kind::Edit:
      return new QLineEdit(text, parent);
    case Kind::Button:
      return new QPushButton(text, parent);
    case Kind::Combo: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->addItem(text);
      combo->setCurrentIndex(0);
      return combo;
    }
    case Kind::Status: {
      auto* status = new QStatusBar(parent);
      status->setSizeGripEnabled(false);
      status->setFocusPolicy(Qt::NoFocus);
      return status;
    }
    case Kind::Group:
      return new QGroupBox(text, parent);
    case Kind::Memo: {
      auto* memo = new QPlainTextEdit(parent);
      memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return memo;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QString::fromUtf8("配置软件"));
  window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  window.setFixedSize(528, 428);
  window.move(537, 173);
  QFont face(QStringLiteral("WenQuanYi Micro Hei"));
  face.setPixelSize(11);
  window.setFont(face);

  QWidget* group = nullptr;
  for (const Control& control : kControls) {
    QWidget* widget = Make(control, control.inGroup ? group : &window);
    widget->setGeometry(control.left, control.top, control.width, control.height);
    if (control.hint) widget->setToolTip(QString::fromUtf8(control.hint));
    if (control.hidden) widget->hide();
    if (control.kind == Kind::Group) group = widget;
  }
  window.show();
  return application.exec();
}
