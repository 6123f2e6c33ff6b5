/*
 * Builds the window's controls from the rows of kForm1Controls and hands them out as typed
 * pointers. The constructor sets up the frame, then BuildControls makes, names, places and links
 * the widgets, keeping them in a hash by object name. Find looks each pointer up in that hash and
 * casts it. The names in the table, in the tab cycle and in the Find calls therefore have to
 * agree, and the type asked for has to match what MakeControl creates.
 */
#include "app/form1_widgets.h"

#include <QFont>
#include <QHash>

#include "app/one_line_validator.h"
#include "form/application_rules.h"
#include "form/edit_box_rules.h"
#include "form/form1_controls.h"
#include "platform/qt/qt_text.h"

namespace {

// Gives back a widget without name or geometry, which BuildControls adds. A new ControlKind needs
// its own case, because BuildControls uses the result without testing for null.
QWidget* MakeControl(const ControlRow& control, QWidget* parent) {
  const QString text = ToQString(control.text);
  switch (control.kind) {
    case ControlKind::Label:
      // The row named Label3 must become a TDblClickLabel, as the constructor casts it to that
      // type unchecked.
      return control.name == std::string_view("Label3") ? new TDblClickLabel(text, parent)
                                                        : new QLabel(text, parent);
    case ControlKind::LinkLabel: {
      auto* link = new QLabel(parent);
      // Both parts are escaped, so an & or a quote in the address cannot break the markup. Filling
      // both markers in one arg call matters too: with chained calls, an address containing %2F
      // would have its %2 taken for the second marker.
      link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(QString::fromStdString(DriverPageAddress()).toHtmlEscaped(),
                             text.toHtmlEscaped()));
      link->setTextFormat(Qt::RichText);
      link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
      return link;
    }
    case ControlKind::Edit: {
      auto* box = new QLineEdit(parent);
      // Length limit and validator come before setText, so the preset text passes the same rules
      // as typed text. The box owns the validator.
      box->setMaxLength(kEditBoxCapacity);
      box->setValidator(new OneLineValidator(box));
      box->setText(text);
      return box;
    }
    case ControlKind::Button:
      return new QPushButton(text, parent);
    case ControlKind::StatusBar: {
      auto* status = new TStatusBar(parent);
      status->setSizeGripEnabled(false);
      status->setFocusPolicy(Qt::NoFocus);
      return status;
    }
    case ControlKind::ComboBox:
      return new TPortComboBox(parent);
    case ControlKind::GroupBox:
      return new QGroupBox(text, parent);
    case ControlKind::Memo: {
      auto* memo = new TMemo(parent);
      memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      memo->setTabChangesFocus(true);
      return memo;
    }
  }
  return nullptr;
}

// The window takes a fixed size because its controls have fixed coordinates.
void SetUpFrame(QWidget& window) {
  window.setWindowTitle(ToQString(kForm1Frame.caption));
  window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  window.setFixedSize(kForm1Frame.clientWidth, kForm1Frame.clientHeight);
  window.move(kForm1Frame.left, kForm1Frame.top);
  QFont face(QStringLiteral("WenQuanYi Micro Hei"));
  face.setPixelSize(kForm1Frame.fontPixelHeight);
  window.setFont(face);
}

// Row order matters: the group box row has to precede the rows marked inGroupBox1. Until it is
// reached groupBox is null, and a control made with it would have no parent.
QHash<QString, QWidget*> BuildControls(QWidget& window) {
  QHash<QString, QWidget*> built;
  QWidget* groupBox = nullptr;
  for (const ControlRow& control : kForm1Controls) {
    QWidget* widget = MakeControl(control, control.inGroupBox1 ? groupBox : &window);
    widget->setObjectName(QString::fromLatin1(control.name));
    widget->setGeometry(control.left, control.top, control.width, control.height);
    if (control.hint) widget->setToolTip(ToQString(control.hint));
    // An explicit hide persists when the window is shown later; otherwise children appear together
    // with it.
    if (!control.visible) widget->hide();
    if (control.kind == ControlKind::GroupBox) groupBox = widget;
    built.insert(widget->objectName(), widget);
  }
  for (std::size_t i = 1; i < kForm1TabCycle.size(); ++i) {
    QWidget::setTabOrder(built.value(QString::fromLatin1(kForm1TabCycle[i - 1])),
                         built.value(QString::fromLatin1(kForm1TabCycle[i])));
  }
  // The first name of the cycle must be that of a built control, since value() returns null for an
  // unknown name.
  built.value(QString::fromLatin1(kForm1TabCycle.front()))->setFocus();
  return built;
}

// The cast is unchecked: a wrong Control type compiles and yields a pointer that must not be used,
// while an unknown name yields null.
template <typename Control>
Control* Find(const QHash<QString, QWidget*>& built, const char* name) {
  return static_cast<Control*>(built.value(QString::fromLatin1(name)));
}

}  // namespace

Form1Widgets::Form1Widgets(QWidget& window) {
  SetUpFrame(window);
  const QHash<QString, QWidget*> built = BuildControls(window);
  Label1 = Find<QLabel>(built, "Label1");
  Label2 = Find<QLabel>(built, "Label2");
  Label3 = Find<TDblClickLabel>(built, "Label3");
  CnAALinkLabel1 = Find<QLabel>(built, "CnAALinkLabel1");
  edtname = Find<QLineEdit>(built, "edtname");
  edtmac = Find<QLineEdit>(built, "edtmac");
  btnSetName = Find<QPushButton>(built, "btnSetName");
  btnSetMac = Find<QPushButton>(built, "btnSetMac");
  StatusBar1 = Find<TStatusBar>(built, "StatusBar1");
  cbb_COM = Find<TPortComboBox>(built, "cbb_COM");
  btnOpen = Find<QPushButton>(built, "btnOpen");
  btnreboot = Find<QPushButton>(built, "btnreboot");
  GroupBox1 = Find<QGroupBox>(built, "GroupBox1");
  Label4 = Find<QLabel>(built, "Label4");
  Label5 = Find<QLabel>(built, "Label5");
  Label6 = Find<QLabel>(built, "Label6");
  Label7 = Find<QLabel>(built, "Label7");
  edtuuid = Find<QLineEdit>(built, "edtuuid");
  btnSetIbeacon = Find<QPushButton>(built, "btnSetIbeacon");
  edtMajor = Find<QLineEdit>(built, "edtMajor");
  edtminor = Find<QLineEdit>(built, "edtminor");
  edtsign = Find<QLineEdit>(built, "edtsign");
  Memo1 = Find<TMemo>(built, "Memo1");
}
