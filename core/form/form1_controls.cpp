/*
 * Holds the window's layout as constant data and finds a row in it by control name. kForm1TabCycle
 * refers to the rows by name, so a control renamed in the table must be renamed there too.
 * Form1Control goes through Form1ControlRow, a linear search that compares names exactly: case
 * counts, and an unknown name throws.
 */
#include "form/form1_controls.h"

#include <stdexcept>
#include <string>

namespace {

// 设置
constexpr char kSetCaption[] = "\xC9\xE8\xD6\xC3";
// The hint of the number boxes: two blanks before 0X.
constexpr char kNumberHint[] = "123456 or  0X1234";

using K = ControlKind;

}  // namespace

// GroupBox1 stands before its children, so building in row order has the parent ready. A child's
// place in the window is its own plus the group box's: btnSetIbeacon at 368, 32 lies at 408, 184.
// Change the 23 here and in the header with the rows: one row fewer would leave a null name for
// Form1ControlRow to compare.
const std::array<ControlRow, 23> kForm1Controls = {{
    // 蓝牙名称
    {"Label1", K::Label, false, 56, 72, 73, 13, "\xC0\xB6\xD1\xC0\xC3\xFB\xB3\xC6", nullptr, true},
    // 蓝牙MAC地址
    {"Label2", K::Label, false, 56, 112, 89, 13, "\xC0\xB6\xD1\xC0MAC\xB5\xD8\xD6\xB7", nullptr,
     true},
    // 通信端口
    {"Label3", K::Label, false, 56, 24, 73, 13, "\xCD\xA8\xD0\xC5\xB6\xCB\xBF\xDA", nullptr, true},
    // "USB驱动下载 ", ending with one blank
    {"CnAALinkLabel1", K::LinkLabel, false, 400, 24, 65, 13, "USB\xC7\xFD\xB6\xAF\xCF\xC2\xD4\xD8 ",
     nullptr, true},
    {"edtname", K::Edit, false, 160, 68, 105, 21, "BTMAC", nullptr, true},
    {"edtmac", K::Edit, false, 160, 108, 105, 21, "5a3c7e19b2d4 ", nullptr, true},
    {"btnSetName", K::Button, false, 296, 64, 75, 25, kSetCaption, nullptr, true},
    {"btnSetMac", K::Button, false, 296, 104, 75, 25, kSetCaption, nullptr, true},
    {"StatusBar1", K::StatusBar, false, 0, 409, 528, 19, "", nullptr, true},
    {"cbb_COM", K::ComboBox, false, 160, 16, 105, 21, "", nullptr, true},
    // 打开
    {"btnOpen", K::Button, false, 296, 16, 73, 25, "\xB4\xF2\xBF\xAA", nullptr, true},
    // 重启
    {"btnreboot", K::Button, false, 416, 96, 75, 25, "\xD6\xD8\xC6\xF4", nullptr, true},
    {"GroupBox1", K::GroupBox, false, 40, 152, 457, 121, "iBeacon", nullptr, true},
    {"Label4", K::Label, true, 32, 32, 32, 13, "UUID: ", nullptr, true},
    {"Label5", K::Label, true, 40, 76, 49, 13, "Major", nullptr, true},
    {"Label6", K::Label, true, 145, 75, 34, 13, "Mimor", nullptr, true},
    // Hint 一米时信号标定值 (the calibrated signal value at one metre)
    {"Label7", K::Label, true, 242, 77, 41, 13, "IBSING",
     "\xD2\xBB\xC3\xD7\xCA\xB1\xD0\xC5\xBA\xC5\xB1\xEA\xB6\xA8\xD6\xB5", false},
    {"edtuuid", K::Edit, true, 72, 27, 273, 21, "fda50693a4e24fb1afcfc6eb07647825", nullptr, true},
    {"btnSetIbeacon", K::Button, true, 368, 32, 67, 65, kSetCaption, nullptr, true},
    {"edtMajor", K::Edit, true, 77, 71, 57, 21, "10001", kNumberHint, true},
    {"edtminor", K::Edit, true, 179, 72, 46, 21, "19641", kNumberHint, true},
    {"edtsign", K::Edit, true, 288, 71, 46, 21, "-65", kNumberHint, false},
    {"Memo1", K::Memo, false, 40, 280, 457, 121, "", nullptr, true},
}};

// Follows the row order of kForm1Controls, leaving out the labels, the status bar, the group box
// and the hidden edtsign.
const std::array<const char*, 12> kForm1TabCycle = {
    "edtname",   "edtmac",  "btnSetName",    "btnSetMac", "cbb_COM",  "btnOpen",
    "btnreboot", "edtuuid", "btnSetIbeacon", "edtMajor",  "edtminor", "Memo1"};

std::size_t Form1ControlRow(std::string_view name) {
  for (std::size_t row = 0; row < kForm1Controls.size(); ++row) {
    if (name == kForm1Controls[row].name) return row;
  }
  throw std::out_of_range("no control named " + std::string(name));
}

// The index needs no check, since Form1ControlRow either returns a valid one or throws.
const ControlRow& Form1Control(std::string_view name) {
  return kForm1Controls[Form1ControlRow(name)];
}
