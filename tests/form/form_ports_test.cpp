// The port list cbb_COM: filled by the scan at start, on a double-click of its label, and on
// choosing or typing the refresh entry; typed text completes to the first entry it begins.
#include <gmock/gmock.h>

#include <memory>

#include "form/application_rules.h"
#include "form/form_texts.h"
#include "serial/port_discovery.h"
#include "tests/form/form_fixture.h"
#include "tests/support/table_ports.h"
#include "text/tool_error.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class FormPortsTest : public FormTest {
 protected:
  // Whether the form scanned the ports since the calls were last cleared.
  bool Scanned() const { return !view_->CallsStartingWith("ports clear").empty(); }
};

TEST_F(FormPortsTest, StartWithoutPortsLeavesOnlyTheRefreshEntryUnselected) {
  StartForm();
  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新")));
  EXPECT_EQ(view_->PortSelected(), -1);
  EXPECT_EQ(view_->PortText(), "");
  EXPECT_EQ(form_->cbb_COM.SelectedText(), "");
  // The scan's line comes first, ahead of the start-up line.
  const std::vector<std::string> log = view_->LogLines();
  ASSERT_THAT(log, SizeIs(2));
  EXPECT_EQ(log[0], Cp936("检测不到设备，请确认已安装USB驱动并已插入设备"));
  EXPECT_NE(log[1], log[0]);
}

TEST_F(FormPortsTest, StartListsAdaptersInNumberOrderAndSelectsTheLast) {
  sysfs_.AddFtdiPort("ttyUSB10");
  sysfs_.AddFtdiPort("ttyUSB2");
  sysfs_.AddPort("ttyUSB3", "ch341-uart");  // seen, but not listed
  StartForm();
  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新"), "ttyUSB2", "ttyUSB10"));
  EXPECT_EQ(view_->PortSelected(), 2);
  EXPECT_EQ(view_->PortText(), "ttyUSB10");
  EXPECT_EQ(form_->cbb_COM.SelectedText(), "ttyUSB10");
  // Adding selects nothing: the one selection comes after the last entry.
  EXPECT_THAT(view_->CallsStartingWith("ports "),
              ElementsAre("ports clear", "ports add " + Cp936("刷新"), "ports add ttyUSB2",
                          "ports add ttyUSB10", "ports select 2"));
  EXPECT_THAT(view_->LogLines(), SizeIs(1));  // the start-up line alone
}

TEST_F(FormPortsTest, DoubleClickOnThePortLabelScansAgain) {
  sysfs_.AddFtdiPort("ttyUSB0");
  StartForm();
  sysfs_.AddFtdiPort("ttyUSB1");
  form_->Label3DblClick();
  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新"), "ttyUSB0", "ttyUSB1"));
  EXPECT_EQ(view_->PortText(), "ttyUSB1");
}

TEST_F(FormPortsTest, ChoosingAPortDoesNothingChoosingRefreshScans) {
  sysfs_.AddFtdiPort("ttyUSB0");
  sysfs_.AddFtdiPort("ttyUSB1");
  StartForm();
  sysfs_.AddFtdiPort("ttyUSB2");
  view_->ClearCalls();
  form_->cbb_COMChoose(1);
  EXPECT_FALSE(Scanned());
  EXPECT_EQ(view_->PortEntries().size(), 3u);
  EXPECT_EQ(view_->PortText(), "ttyUSB0");

  form_->cbb_COMChoose(0);
  EXPECT_TRUE(Scanned());
  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新"), "ttyUSB0", "ttyUSB1", "ttyUSB2"));
  EXPECT_EQ(view_->PortText(), "ttyUSB2");
}

TEST_F(FormPortsTest, TypingTheFirstCharacterOfRefreshStartsAScan) {
  sysfs_.AddFtdiPort("ttyUSB0");
  StartForm();
  sysfs_.AddFtdiPort("ttyUSB1");
  form_->cbb_COMTextTyped(Cp936("刷"), false);
  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新"), "ttyUSB0", "ttyUSB1"));
  EXPECT_EQ(view_->PortSelected(), 2);
}

TEST_F(FormPortsTest, TypedTextCompletesToTheFirstEntryItBeginsWithoutCase) {
  const struct {
    const char* typed;
    int selected;  // -1: nothing happens
    const char* shown;
    const char* completion;  // the selected part of the text field
  } cases[] = {
      {"T", 1, "TtyUSB0", "tyUSB0"}, {"ttyusb1", 2, "ttyusb1", ""},
      {"TTYUSB", 1, "TTYUSB0", "0"}, {"ttyUSB2", -1, nullptr, nullptr},
      {"x", -1, nullptr, nullptr},   {"ttyUSB0 ", -1, nullptr, nullptr},
  };
  sysfs_.AddFtdiPort("ttyUSB0");
  sysfs_.AddFtdiPort("ttyUSB1");
  StartForm();
  sysfs_.AddFtdiPort("ttyUSB9");  // a scan would list it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    form_->cbb_COM.SetSelected(2);
    view_->ClearCalls();
    form_->cbb_COMTextTyped(c.typed, false);
    EXPECT_FALSE(Scanned());
    if (c.selected < 0) {
      EXPECT_THAT(view_->Calls(), IsEmpty());
      EXPECT_EQ(form_->cbb_COM.Selected(), 2);
    } else {
      EXPECT_EQ(view_->Calls(), std::vector<std::string>{
                                    "ports complete " + std::to_string(c.selected) + " " + c.shown +
                                    " typed " + std::to_string(std::string(c.typed).size())});
      EXPECT_EQ(view_->PortTextSelected(), c.completion);
      EXPECT_EQ(form_->cbb_COM.Selected(), c.selected);
    }
  }
}

TEST_F(FormPortsTest, AnEraseCompletesNothingSoACompletedNameCanBeShortened) {
  sysfs_.AddFtdiPort("ttyUSB0");
  sysfs_.AddFtdiPort("ttyUSB1");
  StartForm();
  form_->cbb_COMTextTyped("tty", false);
  ASSERT_EQ(view_->PortText(), "ttyUSB0");
  view_->ClearCalls();
  // Backspace takes the completed part away, then one typed character more.
  for (const char* left : {"tty", "tt", ""}) {
    SCOPED_TRACE(left);
    form_->cbb_COMTextTyped(left, true);
    EXPECT_THAT(view_->Calls(), IsEmpty());
    EXPECT_EQ(form_->cbb_COM.Selected(), 1);
  }
  // Typing again completes again, also to the refresh entry, which scans.
  form_->cbb_COMTextTyped("ttyUSB1", false);
  EXPECT_EQ(form_->cbb_COM.Selected(), 2);
  sysfs_.AddFtdiPort("ttyUSB2");
  form_->cbb_COMTextTyped(Cp936("刷"), true);
  EXPECT_FALSE(Scanned());
  form_->cbb_COMTextTyped(Cp936("刷"), false);
  EXPECT_TRUE(Scanned());
}

TEST_F(FormPortsTest, SelectingFromTheProgramRaisesNothingAndTypingTheSameEntryScansNot) {
  sysfs_.AddFtdiPort("ttyUSB0");
  StartForm();
  sysfs_.AddFtdiPort("ttyUSB1");
  view_->ClearCalls();
  form_->cbb_COM.SetSelected(0);  // the refresh entry, chosen by the program
  EXPECT_FALSE(Scanned());
  form_->cbb_COMTextTyped(Cp936("刷"), false);  // completes to the entry already selected
  EXPECT_FALSE(Scanned());
  EXPECT_EQ(view_->PortText(), Cp936("刷新"));
  EXPECT_EQ(view_->PortEntries().size(), 2u);
}

// The same rules over port lists given as tables, which also fail as the registry can.
class FormPortTablesTest : public FormPortsTest {
 protected:
  // A form whose list was filled before: "刷新", COM9, COM12, with COM12 selected.
  void StartWithUsedList() {
    table_ = std::make_shared<TablePorts>();
    table_->portMap = {{"\\Device\\VCP0", "COM9"}, {"\\Device\\VCP1", "COM12"}};
    table_->devices = {{{"USB Serial Port (COM9)"}, {"USB Serial Port (COM12)"}}};
    portLists_ = table_;
    StartForm();
    ASSERT_EQ(view_->PortText(), "COM12");
    view_->ClearCalls();
  }

  std::shared_ptr<TablePorts> table_;
};

TEST_F(FormPortTablesTest, ARescanShowsOnlyWhatItFound) {
  const struct {
    const char* title;
    std::vector<PresentDevice> devices;
    std::vector<std::string> calls;  // after "ports clear" and "ports add 刷新"
  } cases[] = {
      {"no device: nothing selected, the no-device line",
       {},
       {"log " + std::string(kNoDeviceLine), "status " + std::string(kNoDeviceLine)}},
      {"devices, no adapter: the refresh entry selected",
       {{"Communications Port (COM3)"}},
       {"ports select 0"}},
      {"adapters: the last selected",
       {{"USB Serial Port (COM3)"}, {"USB Serial Port (COM7)"}},
       {"ports add COM3", "ports add COM7", "ports select 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    StartWithUsedList();
    table_->portMap = {{"A", "COM3"}, {"B", "COM7"}};
    table_->devices = c.devices;

    form_->Run([&] { form_->Label3DblClick(); });

    std::vector<std::string> expected{"ports clear", "ports add " + Cp936("刷新")};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(view_->Calls(), expected);
    EXPECT_THAT(view_->Dialogs(), IsEmpty());
  }
}

TEST_F(FormPortTablesTest, UnreadableEntryKeepsTheEntriesSoFarAndShowsTheError) {
  StartWithUsedList();
  table_->portMap = {{"\\Device\\VCP0", "COM3"},
                     {"\\Device\\Bad", "COM4", /*unreadable=*/true},
                     {"\\Device\\VCP1", "COM7"}};
  table_->devices = {
      {{"USB Serial Port (COM3)"}, {"USB Serial Port (COM4)"}, {"USB Serial Port (COM7)"}}};

  form_->Run([&] { form_->Label3DblClick(); });

  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新"), "COM3"));
  EXPECT_EQ(view_->PortSelected(), -1);
  EXPECT_EQ(view_->PortText(), "");
  EXPECT_THAT(view_->CallsStartingWith("log "), IsEmpty());
  EXPECT_THAT(view_->CallsStartingWith("ports select"), IsEmpty());
  ASSERT_THAT(view_->Dialogs(), SizeIs(1));
  EXPECT_TRUE(view_->Dialogs()[0].error);
  EXPECT_EQ(view_->Dialogs()[0].text,
            ErrorBoxText(ToolError("Invalid data type for '\\Device\\Bad'")));
  EXPECT_FALSE(table_->portMapOpen);

  // Choosing the refresh entry scans again, and fails again the same way.
  form_->Run([&] { form_->cbb_COMChoose(0); });
  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新"), "COM3"));
  EXPECT_THAT(view_->Dialogs(), SizeIs(2));
}

TEST_F(FormPortTablesTest, UnreadableEntryAtStartFailsTheConstruction) {
  table_ = std::make_shared<TablePorts>();
  table_->portMap = {{"\\Device\\VCP0", "COM3"}, {"\\Device\\Bad", "", true}};
  table_->devices = {{{"USB Serial Port (COM3)"}}};
  portLists_ = table_;
  try {
    StartForm();
    FAIL() << "the form was built";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.Message(), "Invalid data type for '\\Device\\Bad'");
  }
  EXPECT_THAT(view_->PortEntries(), ElementsAre(Cp936("刷新"), "COM3"));
  EXPECT_EQ(view_->PortSelected(), -1);
  EXPECT_THAT(view_->LogLines(), IsEmpty());
}

}  // namespace
