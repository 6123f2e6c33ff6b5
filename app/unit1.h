#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "app/log_controls.h"
#include "app/port_combo_box.h"
#include "commands/config_actions.h"
#include "serial/comm_port.h"
#include "settings/ini_options.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

// Where the window finds its surroundings. The tool uses the defaults; the tests point them
// at a settings file, a sysfs tree and a folder of devices of their own.
struct FormSetup {
  std::string configPath;  // empty: config.ini beside the executable
  std::string sysfsRoot = "/sys";
  std::string deviceFolder = "/dev/";
};

// Everything received from the module since start, each chunk followed by a line feed.
extern std::string RxHistory;

// The remembered field values, made by FormCreate and kept until the process ends.
extern std::unique_ptr<TIniOptions> IniOptions;

// The main window: its controls, the serial port component Comm1 and every handler.
class TForm1 : public QWidget, private ActionHost {
 public:
  explicit TForm1(FormSetup setup = {});
  ~TForm1() override;

  void FormCreate();
  void FormClose();

  void AddLog(const std::string& text) override;
  void ScanComPorts();

  void btnOpenClick();
  void btnSetNameClick();
  void btnSetMacClick();
  void btnrebootClick();
  void btnSetIbeaconClick();
  void Comm1ReceiveData(TCommPort& Sender, const char* Buffer, uint16_t BufferLength);
  void cbb_COMSelect();
  void Label3DblClick();
  void StatusBar1DblClick();
  void Memo1DblClick();

  QLabel* Label1;
  QLabel* Label2;
  TDblClickLabel* Label3;
  QLabel* CnAALinkLabel1;
  QLineEdit* edtname;
  QLineEdit* edtmac;
  QPushButton* btnSetName;
  QPushButton* btnSetMac;
  TStatusBar* StatusBar1;
  TPortComboBox* cbb_COM;
  QPushButton* btnOpen;
  QPushButton* btnreboot;
  QGroupBox* GroupBox1;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLineEdit* edtuuid;
  QPushButton* btnSetIbeacon;
  QLineEdit* edtMajor;
  QLineEdit* edtminor;
  QLineEdit* edtsign;
  TMemo* Memo1;
  TCommPort Comm1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void WireEvents();
  std::string ConfigPath() const;

  // What the configuration actions use of the window.
  std::string BoxText(ActionBox box) override;
  bool Connected() override;
  bool WriteCommData(const char* data, uint16_t count) override;
  void Pause(int milliseconds) override;
  void ProcessMessages() override;
  void ShowMessage(const std::string& text) override;

  FormSetup setup_;
};

extern TForm1* Form1;
