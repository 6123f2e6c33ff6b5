// config.ini: loaded into the boxes at start, saved from them when the window closes.
#include <sys/stat.h>

#include <filesystem>

#include "form/application_rules.h"
#include "tests/form/form_fixture.h"

namespace {

// Checks how the form's six boxes and config.ini feed each other, using a real file at
// ConfigPath(). A typical test writes the file, calls StartForm to load it, edits boxes through
// the recording view and calls CloseQuery, which returns whether the window may close. The file
// has to be in place before StartForm, because the boxes are filled there. Assertions then look at
// the box texts, the dialogs and the raw bytes of the file.
class FormSettingsTest : public FormTest {
 protected:
  std::string ReadConfig() const { return ReadBytes(ConfigPath()); }
  // The order matches kPresets and the `shown` arrays, which are compared with this vector
  // position by position.
  std::vector<std::string> BoxesShown() const {
    return {view_->Box(FormBox::edtname),  view_->Box(FormBox::edtmac),
            view_->Box(FormBox::edtMajor), view_->Box(FormBox::edtminor),
            view_->Box(FormBox::edtuuid),  view_->Box(FormBox::edtsign)};
  }
};

// What the boxes hold when nothing is loaded. The trailing space in the second value belongs to it
// and is saved as it stands.
const char* const kPresets[] = {
    "BTMAC", "5a3c7e19b2d4 ", "10001", "19641", "fda50693a4e24fb1afcfc6eb07647825", "-65"};

// A non-empty name decides that the file is used. Every box is then set, and a key that is missing
// or does not convert gets a default, such as 16160 where the preset is 10001. MAJOR=0x1F shows
// 31, while MIMOR=12a falls back to 26111. With an empty name, the file's MAC and MAJOR are
// ignored too.
TEST_F(FormSettingsTest, WhichValuesTheBoxesShowAtStart) {
  const struct {
    const char* file;  // nullptr: no config.ini
    const char* shown[6];
  } cases[] = {
      {nullptr, {kPresets[0], kPresets[1], kPresets[2], kPresets[3], kPresets[4], kPresets[5]}},
      {"[default]\r\nname=Foo\r\n",
       {"Foo", "112233445566", "16160", "26111", "e2c56db5dffb48d2b060d0f5a71096e0", "-65"}},
      {"[default]\r\nname=\r\nMAC=AABBCCDDEEFF\r\nMAJOR=7\r\n",
       {kPresets[0], kPresets[1], kPresets[2], kPresets[3], kPresets[4], kPresets[5]}},
      {"[default]\r\nname=N\r\nMAJOR=0x1F\r\nMIMOR=12a\r\nIBSING=-59\r\n",
       {"N", "112233445566", "31", "26111", "e2c56db5dffb48d2b060d0f5a71096e0", "-59"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    std::filesystem::remove(ConfigPath());
    if (c.file) WriteBytes(ConfigPath(), c.file);
    StartForm();
    EXPECT_EQ(BoxesShown(), std::vector<std::string>(std::begin(c.shown), std::end(c.shown)));
    // An empty name leaves every box as it is.
    EXPECT_EQ(view_->CallsStartingWith("set ").empty(), BoxesShown()[0] == kPresets[0]);
  }
}

TEST_F(FormSettingsTest, FirstCloseWritesThePresetsInKeyOrder) {
  StartForm();
  ASSERT_TRUE(form_->CloseQuery());
  EXPECT_EQ(ReadConfig(),
            "[default]\r\nname=BTMAC\r\nMAC=5a3c7e19b2d4 \r\nUUID=fda50693a4e24fb1afcfc6eb07647825"
            "\r\nMAJOR=10001\r\nMIMOR=19641\r\nIBSING=-65\r\n");
  EXPECT_TRUE(view_->Dialogs().empty());
}

TEST_F(FormSettingsTest, ValuesTypedInOneRunComeBackInTheNext) {
  StartForm();
  view_->SetBox(FormBox::edtname, Cp936("蓝牙一号"));
  // Hex typed with 0X or $ is saved in decimal: 0X1234 becomes 4660, and $FFFFFFFF becomes -1 as a
  // signed 32-bit number.
  view_->SetBox(FormBox::edtMajor, "0X1234");
  view_->SetBox(FormBox::edtminor, "$FFFFFFFF");
  ASSERT_TRUE(form_->CloseQuery());
  EXPECT_NE(ReadConfig().find("name=" + Cp936("蓝牙一号") + "\r\n"), std::string::npos);
  EXPECT_NE(ReadConfig().find("MAJOR=4660\r\nMIMOR=-1\r\n"), std::string::npos);
  StartForm();
  EXPECT_EQ(view_->Box(FormBox::edtname), Cp936("蓝牙一号"));
  EXPECT_EQ(view_->Box(FormBox::edtMajor), "4660");
  EXPECT_EQ(view_->Box(FormBox::edtminor), "-1");
}

TEST_F(FormSettingsTest, OtherContentOfTheFileSurvivesTheSave) {
  WriteBytes(ConfigPath(),
             "; bench 3\r\n[other]\r\nkeep=1\r\n[default]\r\nname=A\r\nextra=yes\r\n");
  StartForm();
  ASSERT_TRUE(form_->CloseQuery());
  const std::string saved = ReadConfig();
  // rfind from position 0 can match only at the start, so this pins the first bytes; the place of
  // extra=yes among the added keys is left open.
  EXPECT_EQ(saved.rfind("; bench 3\r\n[other]\r\nkeep=1\r\n[default]\r\nname=A\r\n", 0), 0u);
  EXPECT_NE(saved.find("extra=yes\r\n"), std::string::npos);
}

TEST_F(FormSettingsTest, BoxThatDoesNotConvertKeepsTheWindowOpenAndTheFileUnchanged) {
  const struct {
    FormBox box;
    const char* text;
    const char* shown;
  } cases[] = {
      {FormBox::edtminor, "", "'' is not a valid integer value."},
      {FormBox::edtMajor, "10001 ", "'10001 ' is not a valid integer value."},
      {FormBox::edtsign, "-6S", "'-6S' is not a valid integer value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The successful close that ends each round saves over the file, so every case writes it
    // afresh.
    WriteBytes(ConfigPath(), "[default]\r\nname=Keep\r\n");
    StartForm();
    view_->SetBox(c.box, c.text);
    EXPECT_FALSE(form_->CloseQuery());
    ASSERT_EQ(view_->Dialogs().size(), 1u);
    EXPECT_TRUE(view_->Dialogs()[0].error);
    EXPECT_EQ(view_->Dialogs()[0].title, ApplicationTitle());
    EXPECT_EQ(view_->Dialogs()[0].text, c.shown);
    EXPECT_EQ(ReadConfig(), "[default]\r\nname=Keep\r\n");
    view_->SetBox(c.box, "5");
    EXPECT_TRUE(form_->CloseQuery());
  }
}

TEST_F(FormSettingsTest, ReadOnlyFileIsReportedAndTheWindowStaysOpen) {
  WriteBytes(ConfigPath(), "[default]\r\nname=RO\r\n");
  chmod(ConfigPath().c_str(), 0444);
  StartForm();
  EXPECT_FALSE(form_->CloseQuery());
  EXPECT_FALSE(form_->CloseQuery());  // every attempt repeats the save
  ASSERT_EQ(view_->Dialogs().size(), 2u);
  // The first line as ever; the second names the step and the system's reason, and ends in a
  // full stop, so the box adds none.
  EXPECT_EQ(view_->Dialogs()[1].text,
            "Unable to write to " + ConfigPath() +
                "\nChecking that the file may be written failed: Permission denied (errno 13).");
  EXPECT_EQ(ReadConfig(), "[default]\r\nname=RO\r\n");
}

// The form is only constructed and StartForm is not called, so closing has to succeed without
// creating config.ini.
TEST_F(FormSettingsTest, CloseBeforeTheFormWasCreatedSavesNothing) {
  view_ = std::make_unique<RecordingView>();
  FormSetup setup;
  setup.config = {ConfigPath(), ""};  // no per-user folder
  setup.ports.sysfsRoot = sysfs_.Root();
  form_ = std::make_unique<TForm1>(*view_, setup);
  EXPECT_TRUE(form_->CloseQuery());
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

}  // namespace
