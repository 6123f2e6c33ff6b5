/*
 * Runs the window: it opens and closes the serial port, logs what arrives and keeps the field
 * values in a settings file. Controls call their handlers through Application()->RunHandler, and
 * received data comes in through Comm1.OnReceiveData by the same way. The set and reboot buttons
 * pass this object to free functions, which read the boxes and write to the port through the
 * ActionHost overrides at the end. FormCreate loads the settings into the boxes, and closing the
 * window writes them back.
 */
#include "app/unit1.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <cstring>

#include "app/application.h"
#include "app/build_settings.h"
#include "app/startup_line.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/open_url.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/window_thread.h"
#include "platform/system_ports.h"
#include "text/text_to_int.h"

std::string RxHistory;
std::unique_ptr<TIniOptions> IniOptions;
TForm1* Form1 = nullptr;

namespace {

// Held as code page 936 bytes, the encoding in which AddLog is also given the startup line.
const char* const kPortOpened = "\xB6\xCB\xBF\xDA\xB4\xF2\xBF\xAA\xB3\xC9\xB9\xA6";  // 端口打开成功
const QString kOpenCaption = QString::fromUtf8("打开");
const QString kCloseCaption = QString::fromUtf8("关闭");

}  // namespace

// Comm1 is declared before setup_ and so is initialized first, while setup.deviceFolder still has
// its value; after the move it could be empty. The controls come before ScanComPorts, which fills
// cbb_COM and logs to Memo1.
TForm1::TForm1(FormSetup setup)
    : Comm1(PostToWindowThread, setup.deviceFolder), setup_(std::move(setup)) {
  CreateControls();
  WireEvents();
  ScanComPorts();
}

TForm1::~TForm1() = default;

void TForm1::WireEvents() {
  const auto handler = [this](void (TForm1::*method)()) {
    return [this, method] { Application()->RunHandler([this, method] { (this->*method)(); }); };
  };
  connect(btnOpen, &QPushButton::clicked, this, handler(&TForm1::btnOpenClick));
  connect(btnSetName, &QPushButton::clicked, this, handler(&TForm1::btnSetNameClick));
  connect(btnSetMac, &QPushButton::clicked, this, handler(&TForm1::btnSetMacClick));
  connect(btnreboot, &QPushButton::clicked, this, handler(&TForm1::btnrebootClick));
  connect(btnSetIbeacon, &QPushButton::clicked, this, handler(&TForm1::btnSetIbeaconClick));
  connect(CnAALinkLabel1, &QLabel::linkActivated, this,
          [](const QString& address) { OpenUrl(address.toStdString()); });
  cbb_COM->OnSelect = handler(&TForm1::cbb_COMSelect);
  Label3->OnDblClick = handler(&TForm1::Label3DblClick);
  StatusBar1->OnDblClick = handler(&TForm1::StatusBar1DblClick);
  Memo1->OnDblClick = handler(&TForm1::Memo1DblClick);
  Comm1.OnReceiveData = [this](TCommPort& sender, const char* buffer, uint16_t length) {
    Application()->RunHandler([&] { Comm1ReceiveData(sender, buffer, length); });
  };
}

// The file name is appended without a separator, so the path from GetAppPath has to end in one.
std::string TForm1::ConfigPath() const {
  return setup_.configPath.empty() ? GetAppPath() + "config.ini" : setup_.configPath;
}

void TForm1::FormCreate() {
  AddLog(StartupLine(Utf8ToCp936(BLECONF_CONTACT), __DATE__));
  IniOptions = std::make_unique<TIniOptions>();
  IniOptions->LoadIni(ConfigPath());
  // An empty name means no settings are taken over: the boxes keep the presets from
  // CreateControls, even if other values were loaded.
  if (IniOptions->BtName.empty()) return;
  edtname->setText(ToQString(IniOptions->BtName));
  edtmac->setText(ToQString(IniOptions->BtMac));
  edtMajor->setText(QString::number(IniOptions->IbMajor));
  edtminor->setText(QString::number(IniOptions->IbMinor));
  edtuuid->setText(ToQString(IniOptions->IbUuid));
  edtsign->setText(QString::number(IniOptions->IbSing));
}

// Does nothing before FormCreate has made IniOptions. If a conversion throws, SaveIni is not
// reached and the file stays as it was, though the values read so far are already in IniOptions.
void TForm1::FormClose() {
  if (!IniOptions) return;
  IniOptions->BtName = FromQString(edtname->text());
  IniOptions->BtMac = FromQString(edtmac->text());
  IniOptions->IbMajor = TextToInt(FromQString(edtMajor->text()));
  IniOptions->IbMinor = TextToInt(FromQString(edtminor->text()));
  IniOptions->IbUuid = FromQString(edtuuid->text());
  IniOptions->IbSing = TextToInt(FromQString(edtsign->text()));
  IniOptions->SaveIni(ConfigPath());
}

// A failed save keeps the window open and shows the error, so the operator can correct a field and
// close again.
void TForm1::closeEvent(QCloseEvent* event) {
  try {
    FormClose();
    event->accept();
  } catch (const std::exception& failure) {
    event->ignore();
    Application()->HandleException(failure);
  }
}

void TForm1::AddLog(const std::string& text) {
  QString line = ToQString(text);
  // Pairs are replaced before single carriage returns. The other way round, "OK\r\n" would become
  // "OK\n\n" and log an extra blank line.
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Memo1->appendPlainText(line);
  StatusBar1->SimpleText = line;
}

// The method shares its name with the free function that does the scan, hence the :: in the call.
void TForm1::ScanComPorts() {
  const std::unique_ptr<PortsProvider> ports =
      MakeSystemPorts({setup_.sysfsRoot, setup_.deviceFolder});
  PortComboList list(*cbb_COM);
  ::ScanComPorts(*ports, list, [this](const std::string& line) { AddLog(line); });
}

void TForm1::cbb_COMSelect() {
  if (FromQString(cbb_COM->currentText()) == kRefreshEntry) ScanComPorts();
}

void TForm1::Label3DblClick() {
  ScanComPorts();
}

void TForm1::btnOpenClick() {
  // The caption serves as the open or closed state: anything but kOpenCaption means this click
  // closes the port.
  if (btnOpen->text() != kOpenCaption) {
    Comm1.StopComm();
    btnOpen->setText(kOpenCaption);
    btnSetMac->setEnabled(false);
    btnSetName->setEnabled(false);
    return;
  }
  // Takes the name from the selected list entry, not from text typed into the field. With nothing
  // selected the name is empty.
  const int selected = cbb_COM->currentIndex();
  Comm1.CommName = selected >= 0 ? FromQString(cbb_COM->itemText(selected)) : std::string();
  // Comes before the caption and buttons change, so an exception here leaves them in the closed
  // state.
  if (!Comm1.Connected()) Comm1.StartComm();
  AddLog(kPortOpened);
  btnOpen->setText(kCloseCaption);
  btnSetMac->setEnabled(true);
  btnSetName->setEnabled(true);
}

// The buffer need not end in NUL, so strnlen stops at BufferLength. The five bytes "AB\0CD" are
// logged as "AB"; a chunk starting with NUL adds an empty log line and a bare line feed to
// RxHistory.
void TForm1::Comm1ReceiveData(TCommPort&, const char* Buffer, uint16_t BufferLength) {
  if (BufferLength == 0) return;
  // The handler's own copy of the chunk, up to its first NUL.
  const std::string text(Buffer, strnlen(Buffer, BufferLength));
  AddLog(text);
  RxHistory.append(text);
  RxHistory.push_back('\n');
}

void TForm1::StatusBar1DblClick() {
  ShowMessage(RxHistory);
}

// Empties the log box alone; RxHistory keeps its text for StatusBar1DblClick.
void TForm1::Memo1DblClick() {
  Memo1->clear();
}

// The :: selects the free function, as the plain name would call this method again. ActionHost is
// a private base, so *this converts to it just inside the class.
void TForm1::btnSetNameClick() {
  ::btnSetNameClick(*this);
}
void TForm1::btnSetMacClick() {
  ::btnSetMacClick(*this);
}
void TForm1::btnrebootClick() {
  ::btnrebootClick(*this);
}
void TForm1::btnSetIbeaconClick() {
  ::btnSetIbeaconClick(*this);
}

// Supplies the actions with box text; edtsign has no case here. A value outside the enumerators
// gives an empty string.
std::string TForm1::BoxText(ActionBox box) {
  switch (box) {
    case ActionBox::Name:
      return FromQString(edtname->text());
    case ActionBox::Mac:
      return FromQString(edtmac->text());
    case ActionBox::Uuid:
      return FromQString(edtuuid->text());
    case ActionBox::Major:
      return FromQString(edtMajor->text());
    case ActionBox::Minor:
      return FromQString(edtminor->text());
  }
  return {};
}

bool TForm1::Connected() {
  return Comm1.Connected();
}

bool TForm1::WriteCommData(const char* data, uint16_t count) {
  return Comm1.WriteCommData(data, count);
}

// Sleeps on the calling thread, so no events are handled meanwhile; milliseconds must not be
// negative.
void TForm1::Pause(int milliseconds) {
  QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void TForm1::ProcessMessages() {
  ProcessPendingMessages();
}

void TForm1::ShowMessage(const std::string& text) {
  ShowMessageDialog(this, Application()->Title(), text);
}
