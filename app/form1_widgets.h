#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "app/log_controls.h"
#include "app/port_combo_box.h"

// The window's controls, built from the control table: each at its place, with its text,
// hint and visibility, named after its row (objectName), in Tab order, on the window's frame.
struct Form1Widgets {
  explicit Form1Widgets(QWidget& window);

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
};
