// The control table that every front end builds the window from, the layout test, the
// start-up replica and the black-box click positions read: each control's place, text, hint
// and visibility, the frame, and the Tab cycle.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "form/form1_controls.h"
#include "platform/codepage.h"

namespace {

// One expected control. Rows with inGroupBox1 set count left and top from the corner of GroupBox1,
// not of the window: btnSetIbeacon ends at 368 + 67 = 435, inside the box's width of 457.
struct Row {
  const char* name;
  ControlKind kind;
  bool inGroupBox1;
  int left, top, width, height;
  const char* text;  // UTF-8
  const char* hint;  // UTF-8; nullptr: none
  bool visible;
};

using K = ControlKind;
// The two blanks after "or" belong to the expected hint, as hints are compared character by
// character.
constexpr const char* kNumberHint = "123456 or  0X1234";

// Creation order.
const Row kExpected[] = {
    {"Label1", K::Label, false, 56, 72, 73, 13, "蓝牙名称", nullptr, true},
    {"Label2", K::Label, false, 56, 112, 89, 13, "蓝牙MAC地址", nullptr, true},
    {"Label3", K::Label, false, 56, 24, 73, 13, "通信端口", nullptr, true},
    {"CnAALinkLabel1", K::LinkLabel, false, 400, 24, 65, 13, "USB驱动下载 ", nullptr, true},
    {"edtname", K::Edit, false, 160, 68, 105, 21, "BTMAC", nullptr, true},
    {"edtmac", K::Edit, false, 160, 108, 105, 21, "5a3c7e19b2d4 ", nullptr, true},
    {"btnSetName", K::Button, false, 296, 64, 75, 25, "设置", nullptr, true},
    {"btnSetMac", K::Button, false, 296, 104, 75, 25, "设置", nullptr, true},
    {"StatusBar1", K::StatusBar, false, 0, 409, 528, 19, "", nullptr, true},
    {"cbb_COM", K::ComboBox, false, 160, 16, 105, 21, "", nullptr, true},
    {"btnOpen", K::Button, false, 296, 16, 73, 25, "打开", nullptr, true},
    {"btnreboot", K::Button, false, 416, 96, 75, 25, "重启", nullptr, true},
    {"GroupBox1", K::GroupBox, false, 40, 152, 457, 121, "iBeacon", nullptr, true},
    {"Label4", K::Label, true, 32, 32, 32, 13, "UUID: ", nullptr, true},
    {"Label5", K::Label, true, 40, 76, 49, 13, "Major", nullptr, true},
    {"Label6", K::Label, true, 145, 75, 34, 13, "Mimor", nullptr, true},
    {"Label7", K::Label, true, 242, 77, 41, 13, "IBSING", "一米时信号标定值", false},
    {"edtuuid", K::Edit, true, 72, 27, 273, 21, "fda50693a4e24fb1afcfc6eb07647825", nullptr, true},
    {"btnSetIbeacon", K::Button, true, 368, 32, 67, 65, "设置", nullptr, true},
    {"edtMajor", K::Edit, true, 77, 71, 57, 21, "10001", kNumberHint, true},
    {"edtminor", K::Edit, true, 179, 72, 46, 21, "19641", kNumberHint, true},
    {"edtsign", K::Edit, true, 288, 71, 46, 21, "-65", kNumberHint, false},
    {"Memo1", K::Memo, false, 40, 280, 457, 121, "", nullptr, true},
};

// Rows are matched by index, so the creation order is checked too: two swapped controls fail even
// when their own values are right.
TEST(Form1Controls, EveryControlHasItsKindPlaceTextHintAndVisibility) {
  // This has to stop the test, because the loop runs to the size of kForm1Controls and would read
  // past the end of a shorter kExpected.
  ASSERT_EQ(std::size(kExpected), kForm1Controls.size());
  for (std::size_t i = 0; i < kForm1Controls.size(); ++i) {
    const ControlRow& control = kForm1Controls[i];
    const Row& row = kExpected[i];
    SCOPED_TRACE(row.name);
    // Both names are C strings, so EXPECT_EQ would compare their addresses instead of their
    // characters.
    EXPECT_STREQ(control.name, row.name);
    EXPECT_EQ(control.kind, row.kind);
    EXPECT_EQ(control.inGroupBox1, row.inGroupBox1);
    EXPECT_EQ(control.left, row.left);
    EXPECT_EQ(control.top, row.top);
    EXPECT_EQ(control.width, row.width);
    EXPECT_EQ(control.height, row.height);
    EXPECT_EQ(Cp936ToUtf8(control.text), row.text);
    // A null hint is replaced before any conversion or comparison, so no null pointer is read and
    // a missing hint still differs from an empty one.
    EXPECT_EQ(control.hint ? Cp936ToUtf8(control.hint) : "(none)", row.hint ? row.hint : "(none)");
    EXPECT_EQ(control.visible, row.visible);
  }
}

TEST(Form1Controls, TheFrameIsTheFixedDialogWithItsCaption) {
  EXPECT_EQ(Cp936ToUtf8(kForm1Frame.caption), "配置软件");
  EXPECT_EQ(kForm1Frame.left, 537);
  EXPECT_EQ(kForm1Frame.top, 173);
  EXPECT_EQ(kForm1Frame.clientWidth, 528);
  // The status bar fills the bottom of this area: its top of 409 plus its height of 19 gives 428,
  // and its width equals the client width of 528. A change of the frame size must move that row as
  // well.
  EXPECT_EQ(kForm1Frame.clientHeight, 428);
  EXPECT_EQ(kForm1Frame.fontPixelHeight, 11);
}

// The cycle keeps creation order but holds only 12 of the 23 controls. Labels, the link label, the
// group box and the status bar are left out, and so is edtsign, an edit box that is not visible.
TEST(Form1Controls, TabCycleVisitsEachFocusableControlOnceInOrder) {
  const std::vector<std::string> expected = {"edtname",       "edtmac",   "btnSetName", "btnSetMac",
                                             "cbb_COM",       "btnOpen",  "btnreboot",  "edtuuid",
                                             "btnSetIbeacon", "edtMajor", "edtminor",   "Memo1"};
  EXPECT_EQ(std::vector<std::string>(kForm1TabCycle.begin(), kForm1TabCycle.end()), expected);
  // The cycle stores names, not controls, so a control renamed in the table alone would leave an
  // entry here that the lookup throws on.
  for (const char* name : kForm1TabCycle) EXPECT_NO_THROW(Form1Control(name)) << name;
}

TEST(Form1Controls, ControlsAreFoundByNameAndUnknownNamesThrow) {
  EXPECT_EQ(Form1Control("btnOpen").left, 296);
  // Comparing addresses shows that the lookup returns a reference into the table itself and not a
  // copy.
  EXPECT_EQ(&Form1Control("Memo1"), &kForm1Controls.back());
  EXPECT_THROW(Form1Control("btnClose"), std::out_of_range);
  // A set drops duplicates, so equal sizes mean that each name is unique, which a lookup by name
  // relies on.
  std::set<std::string> names;
  for (const ControlRow& control : kForm1Controls) names.insert(control.name);
  EXPECT_EQ(names.size(), kForm1Controls.size());
}

}  // namespace
