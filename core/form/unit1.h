#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "commands/config_actions.h"
#include "form/form_view.h"
#include "form/port_list.h"
#include "platform/system_ports.h"
#include "serial/comm_port.h"
#include "settings/config_location.h"
#include "settings/ini_options.h"

// Where the form finds its surroundings. The tool uses the defaults; tests point them at
// settings files, a sysfs tree and a folder of devices of their own, or hand the scans port
// lists of their own.
struct FormSetup {
  ConfigLocation config = DefaultConfigLocation();
  SystemPaths ports;
  // The port map and device list every scan reads, when not the system's at `ports`.
  std::shared_ptr<PortsProvider> portLists;
};

// Everything received from the module since start, each chunk followed by a line feed.
extern std::string RxHistory;

// The remembered field values, made by FormCreate and kept until the process ends.
extern std::unique_ptr<TIniOptions> IniOptions;

// The main window's rules, whatever shows it: the serial port component Comm1, the port list
// cbb_COM and every handler. It reaches its window only through the view.
class TForm1 : private ActionHost {
 public:
  // Builds Comm1 (closed) and runs the first port scan.
  explicit TForm1(TFormView& view, FormSetup setup = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void FormCreate();
  // Saves the settings; throws when a box does not convert or the file cannot be written.
  void FormClose();

  void AddLog(const std::string& text) override;
  // Rebuilds cbb_COM: "刷新", then the USB serial ports found, the last entry selected; when
  // no port's device was found, no selection and the no-device line in the log. A port map
  // entry that cannot be read stops it: the entries so far stay, nothing is selected or
  // logged, and the failure is thrown.
  void ScanComPorts();

  void btnOpenClick();
  void btnSetNameClick();
  void btnSetMacClick();
  void btnrebootClick();
  void btnSetIbeaconClick();
  void Comm1ReceiveData(TCommPort& Sender, const char* Buffer, uint16_t BufferLength);
  // The component lost its device (adapter unplugged, driver error): the port is closed as
  // btnOpen would close it, so that one click opens it again once the adapter is back.
  void Comm1RequestHangup(TCommPort& Sender);
  // A line could not be written although the device is still there: logged with the system's
  // reason; the port stays open.
  void Comm1SendError(TCommPort& Sender, std::error_code Cause);
  void cbb_COMSelect();
  void Label3DblClick();
  void StatusBar1DblClick();
  void Memo1DblClick();

  // Events of the port list, as the view reports them: an entry chosen from the drop-down
  // list, and an edit of the text field (typed, pasted, or erased with Backspace or Delete,
  // which removedText tells). Both raise cbb_COMSelect when they should.
  void cbb_COMChoose(int index);
  void cbb_COMTextTyped(const std::string& typed, bool removedText);

  // Runs one handler of an event; a failure it raises is shown in the error box and the rest
  // of the handler is skipped.
  void Run(const std::function<void()>& handler);
  // A window-close request: runs FormClose and tells whether the window may close; when the
  // save fails the error box shows why and the window stays.
  bool CloseQuery();
  // Shows a failure in the standard error box.
  void ShowError(const std::exception& failure);

  const std::string& Title() const { return title_; }
  // The caption btnOpen shows.
  const std::string& OpenCaption() const { return openCaption_; }

  TCommPort Comm1;
  TPortList cbb_COM;

 private:
  void SetOpenCaption(const std::string& caption);
  void ClosePort();

  // What the configuration actions use of the window.
  std::string BoxText(ActionBox box) override;
  bool Connected() override;
  bool WriteCommData(const char* data, uint16_t count) override;
  void Pause(int milliseconds) override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override;

  TFormView& view_;
  FormSetup setup_;
  std::string title_;
  std::string openCaption_;
  bool sequenceRunning_ = false;  // btnSetIbeaconClick has not returned yet
};

extern TForm1* Form1;
