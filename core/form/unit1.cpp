/*
 * Carries the window's events to the serial port, the settings and the configuration actions, and
 * shows the results through the view. The constructor wires Comm1's events through Run and scans
 * the ports; FormClose has nothing to save until FormCreate has run. The command buttons pass the
 * form itself, as an ActionHost, to the action functions, which call back for box texts, sending
 * and pauses. openCaption_ decides whether btnOpen opens or closes, and sequenceRunning_ holds off
 * command clicks during the iBeacon sequence.
 */
#include "form/unit1.h"

#include <cstring>

#include "form/application_rules.h"
#include "form/build_settings.h"
#include "form/form_texts.h"
#include "platform/codepage.h"
#include "platform/system_error.h"
#include "serial/port_discovery.h"
#include "text/cp936.h"
#include "text/text_to_int.h"

std::string RxHistory;
std::unique_ptr<TIniOptions> IniOptions;
TForm1* Form1 = nullptr;

// Members are initialised in the order the class declares them, so Comm1 reads setup.ports before
// setup_ moves from setup. Declaring setup_ ahead of Comm1 would make it read a moved-from value.
TForm1::TForm1(TFormView& view, FormSetup setup)
    : Comm1([&view](std::function<void()> task) { view.PostToWindow(std::move(task)); },
            setup.ports.deviceFolder),
      cbb_COM(view),
      view_(view),
      setup_(std::move(setup)),
      title_(ApplicationTitle()),
      openCaption_(kOpenCaption) {
  Comm1.OnReceiveData = [this](TCommPort& sender, const char* buffer, uint16_t length) {
    Run([&] { Comm1ReceiveData(sender, buffer, length); });
  };
  Comm1.OnRequestHangup = [this](TCommPort& sender) { Run([&] { Comm1RequestHangup(sender); }); };
  Comm1.OnSendError = [this](TCommPort& sender, std::error_code cause) {
    Run([&] { Comm1SendError(sender, cause); });
  };
  ScanComPorts();
}

TForm1::~TForm1() = default;

// What the handler did before the failure is not undone.
void TForm1::Run(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowError(failure);
  }
}

void TForm1::ShowError(const std::exception& failure) {
  view_.ShowErrorBox(title_, ErrorBoxText(failure));
}

bool TForm1::CloseQuery() {
  try {
    FormClose();
    return true;
  } catch (const std::exception& failure) {
    ShowError(failure);
    return false;
  }
}

void TForm1::FormCreate() {
  AddLog(StartupLine(Utf8ToCp936(BLECONF_CONTACT), __DATE__));
  IniOptions = std::make_unique<TIniOptions>();
  IniOptions->LoadConfig(setup_.config);
  // An empty name counts as nothing remembered: the boxes keep the texts they have, even if other
  // values were loaded.
  if (IniOptions->BtName.empty()) return;
  view_.SetBoxText(FormBox::edtname, IniOptions->BtName);
  view_.SetBoxText(FormBox::edtmac, IniOptions->BtMac);
  view_.SetBoxText(FormBox::edtMajor, std::to_string(IniOptions->IbMajor));
  view_.SetBoxText(FormBox::edtminor, std::to_string(IniOptions->IbMinor));
  view_.SetBoxText(FormBox::edtuuid, IniOptions->IbUuid);
  view_.SetBoxText(FormBox::edtsign, std::to_string(IniOptions->IbSing));
}

void TForm1::FormClose() {
  if (!IniOptions) return;
  IniOptions->BtName = view_.BoxText(FormBox::edtname);
  IniOptions->BtMac = view_.BoxText(FormBox::edtmac);
  // A box that does not convert throws before SaveConfig is reached: the file stays untouched,
  // though IniOptions already holds the new name and MAC.
  IniOptions->IbMajor = TextToInt(view_.BoxText(FormBox::edtMajor));
  IniOptions->IbMinor = TextToInt(view_.BoxText(FormBox::edtminor));
  IniOptions->IbUuid = view_.BoxText(FormBox::edtuuid);
  IniOptions->IbSing = TextToInt(view_.BoxText(FormBox::edtsign));
  IniOptions->SaveConfig(setup_.config);
}

void TForm1::AddLog(const std::string& text) {
  const std::string line = ToLfLineBreaks(text);
  view_.AppendLogLine(line);
  view_.SetStatusText(line);
}

void TForm1::ScanComPorts() {
  const std::shared_ptr<PortsProvider> ports =
      setup_.portLists ? setup_.portLists : MakeSystemPorts(setup_.ports);
  const PortScan scan = ScanPorts(*ports);
  cbb_COM.Clear();
  cbb_COM.Add(kRefreshEntry);
  for (const std::string& port : scan.usbPorts) cbb_COM.Add(port);
  if (scan.failure) throw *scan.failure;
  if (!scan.deviceFound) {
    AddLog(kNoDeviceLine);
    return;
  }
  // Two ports found make three entries, so index 2 is selected. With a device found but no USB
  // port it is index 0, the refresh entry; SetSelected raises no event, so this starts no new
  // scan.
  cbb_COM.SetSelected(cbb_COM.Count() - 1);
}

void TForm1::cbb_COMSelect() {
  if (cbb_COM.SelectedText() == kRefreshEntry) ScanComPorts();
}

void TForm1::cbb_COMChoose(int index) {
  cbb_COM.SetSelected(index);
  cbb_COMSelect();
}

void TForm1::cbb_COMTextTyped(const std::string& typed, bool removedText) {
  // Removing text completes nothing, or Backspace could never shorten a completed name.
  if (removedText) return;
  if (cbb_COM.CompleteTyped(typed)) cbb_COMSelect();
}

void TForm1::Label3DblClick() {
  ScanComPorts();
}

void TForm1::SetOpenCaption(const std::string& caption) {
  openCaption_ = caption;
  view_.SetOpenCaption(caption);
}

void TForm1::ClosePort() {
  Comm1.StopComm();
  SetOpenCaption(kOpenCaption);
  view_.EnableButton(FormButton::btnSetMac, false);
  view_.EnableButton(FormButton::btnSetName, false);
}

void TForm1::btnOpenClick() {
  // The caption, not Comm1, tells open from closed here. If StartComm throws, the caption and
  // buttons stay as they were, so the next click tries to open again.
  if (openCaption_ != kOpenCaption) {
    ClosePort();
    return;
  }
  Comm1.CommName = cbb_COM.SelectedText();
  if (!Comm1.Connected()) Comm1.StartComm();
  AddLog(kPortOpenedText);
  SetOpenCaption(kCloseCaption);
  view_.EnableButton(FormButton::btnSetMac, true);
  view_.EnableButton(FormButton::btnSetName, true);
}

// Buffer needs no terminating NUL, as strnlen stops at BufferLength. Five bytes holding OK, a NUL
// and two more give "OK"; a chunk that starts with a NUL still adds a line feed to RxHistory.
void TForm1::Comm1ReceiveData(TCommPort&, const char* Buffer, uint16_t BufferLength) {
  if (BufferLength == 0) return;
  // The handler's own copy of the chunk, up to its first NUL.
  const std::string text(Buffer, strnlen(Buffer, BufferLength));
  AddLog(text);
  RxHistory.append(text);
  RxHistory.push_back('\n');
}

void TForm1::Comm1RequestHangup(TCommPort& Sender) {
  // A read that failed otherwise than by a hang-up is logged with the system's reason.
  if (const std::error_code cause = Sender.LossCause()) {
    AddLog(kPortReadErrorText + SystemErrorText(cause));
  } else {
    AddLog(kPortLostText);
  }
  ClosePort();
}

void TForm1::Comm1SendError(TCommPort&, std::error_code Cause) {
  AddLog(kSendErrorText + SystemErrorText(Cause));
}

void TForm1::StatusBar1DblClick() {
  ShowMessage(RxHistory);
}

void TForm1::Memo1DblClick() {
  view_.ClearLog();
}

// While the iBeacon sequence runs, a click on a command button that reaches one of its
// message-processing points is dropped, so no sequence nests in another.
void TForm1::btnSetNameClick() {
  // The leading :: picks the free function, which the member of the same name would otherwise
  // hide.
  if (!sequenceRunning_) ::btnSetNameClick(*this);
}
void TForm1::btnSetMacClick() {
  if (!sequenceRunning_) ::btnSetMacClick(*this);
}
void TForm1::btnrebootClick() {
  if (!sequenceRunning_) ::btnrebootClick(*this);
}
void TForm1::btnSetIbeaconClick() {
  if (sequenceRunning_) return;
  sequenceRunning_ = true;
  // The deleter clears the flag and frees nothing. It runs on every way out, also when a major
  // that is not a number throws; a flag left set would make the command buttons ignore all later
  // clicks.
  const std::unique_ptr<bool, void (*)(bool*)> running(&sequenceRunning_,
                                                       [](bool* flag) { *flag = false; });
  ::btnSetIbeaconClick(*this);
}

std::string TForm1::BoxText(ActionBox box) {
  switch (box) {
    case ActionBox::Name:
      return view_.BoxText(FormBox::edtname);
    case ActionBox::Mac:
      return view_.BoxText(FormBox::edtmac);
    case ActionBox::Uuid:
      return view_.BoxText(FormBox::edtuuid);
    case ActionBox::Major:
      return view_.BoxText(FormBox::edtMajor);
    case ActionBox::Minor:
      return view_.BoxText(FormBox::edtminor);
  }
  return {};
}

bool TForm1::Connected() {
  return Comm1.Connected();
}

bool TForm1::WriteCommData(const char* data, uint16_t count) {
  return Comm1.WriteCommData(data, count);
}

void TForm1::Pause(int milliseconds) {
  view_.Pause(milliseconds);
}

void TForm1::ProcessMessages() {
  // Clicks that waited during Pause are handled here, inside the running sequence.
  view_.ProcessMessages();
}

void TForm1::ShowMessage(const std::string& text) {
  view_.ShowMessage(title_, ToLfLineBreaks(text));
}
