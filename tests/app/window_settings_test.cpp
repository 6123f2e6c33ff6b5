// config.ini: loaded into the boxes at start, saved from them when the window closes.
#include <sys/stat.h>
#include <QLineEdit>
#include <fstream>
#include <sstream>

#include "form_fixture.h"
#include "modal_catcher.h"

namespace {

// Checks config.ini in both directions: the values the six boxes show after a start, and the bytes
// a close leaves in the file. The file is read during StartForm, so WriteConfig comes before it,
// and calling StartForm again in one test stands for the next run on the same file. Closing
// converts and saves the boxes; if that fails, the close is refused and an error box appears,
// which ModalCatcher records.
class WindowSettingsTest : public FormTest {
 protected:
  void WriteConfig(const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a form reads it.
    std::ofstream(configPath_, std::ios::binary) << bytes;
  }
  std::string ReadConfig() const {
    std::ifstream in(configPath_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  struct Boxes {
    QString name, mac, major, minor, uuid, sign;
    bool operator==(const Boxes&) const = default;
  };
  // The values are matched to the fields by position, so this order must follow the declaration of
  // Boxes.
  Boxes BoxesShown() const {
    return {form_->edtname->text(),  form_->edtmac->text(),  form_->edtMajor->text(),
            form_->edtminor->text(), form_->edtuuid->text(), form_->edtsign->text()};
  }
  // Closes the window as the operator does; true when it closed.
  bool CloseWindow() {
    form_->show();
    // close() returns false when the window refuses the close event, which is how a failed save
    // shows here.
    return form_->close();
  }
};

// In the order of Boxes. The blank at the end of the address belongs to the value and is saved
// with it.
const char* const kPresets[] = {
    "BTMAC", "5a3c7e19b2d4 ", "10001", "19641", "fda50693a4e24fb1afcfc6eb07647825", "-65"};

TEST_F(WindowSettingsTest, WhichValuesTheBoxesShowAtStart) {
  // A missing file or an empty name gives the presets as a whole, even where the file has a MAC
  // and a MAJOR. With a name, each key is read on its own and falls back to a second set of
  // defaults: 0x1F reads as 31, while 12a is no number and gives 26111.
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
    // Removes the file of the case before, so that each case starts from its own.
    std::filesystem::remove(configPath_);
    if (c.file) WriteConfig(c.file);
    StartForm();
    const Boxes expected{Utf8(c.shown[0]), Utf8(c.shown[1]), Utf8(c.shown[2]),
                         Utf8(c.shown[3]), Utf8(c.shown[4]), Utf8(c.shown[5])};
    EXPECT_EQ(BoxesShown(), expected);
  }
}

TEST_F(WindowSettingsTest, FirstCloseWritesThePresetsInKeyOrder) {
  StartForm();
  ASSERT_TRUE(CloseWindow());
  EXPECT_EQ(ReadConfig(),
            "[default]\r\nname=BTMAC\r\nMAC=5a3c7e19b2d4 \r\nUUID=fda50693a4e24fb1afcfc6eb07647825"
            "\r\nMAJOR=10001\r\nMIMOR=19641\r\nIBSING=-65\r\n");
}

TEST_F(WindowSettingsTest, ValuesTypedInOneRunComeBackInTheNext) {
  StartForm();
  form_->edtname->setText(Utf8("蓝牙一号"));
  form_->edtMajor->setText("0X1234");
  // Hexadecimal is accepted with 0X or $ and saved in decimal: 0X1234 becomes 4660, and $FFFFFFFF
  // fills 32 bits and becomes -1.
  form_->edtminor->setText("$FFFFFFFF");
  ASSERT_TRUE(CloseWindow());
  // The file holds the name in code page 936, while the box holds Unicode.
  EXPECT_NE(ReadConfig().find("name=" + Cp936("蓝牙一号") + "\r\n"), std::string::npos);
  EXPECT_NE(ReadConfig().find("MAJOR=4660\r\nMIMOR=-1\r\n"), std::string::npos);
  StartForm();
  EXPECT_EQ(form_->edtname->text(), Utf8("蓝牙一号"));
  EXPECT_EQ(form_->edtMajor->text(), "4660");
  EXPECT_EQ(form_->edtminor->text(), "-1");
}

TEST_F(WindowSettingsTest, OtherContentOfTheFileSurvivesTheSave) {
  WriteConfig("; bench 3\r\n[other]\r\nkeep=1\r\n[default]\r\nname=A\r\nextra=yes\r\n");
  StartForm();
  ASSERT_TRUE(CloseWindow());
  const std::string saved = ReadConfig();
  // rfind with position 0 tests the beginning of the file: the comment, the foreign section and
  // the order of the sections stay as they were.
  EXPECT_EQ(saved.rfind("; bench 3\r\n[other]\r\nkeep=1\r\n[default]\r\nname=A\r\n", 0), 0u);
  EXPECT_NE(saved.find("extra=yes\r\n"), std::string::npos);
}

TEST_F(WindowSettingsTest, BoxThatDoesNotConvertKeepsTheWindowOpenAndTheFileUnchanged) {
  WriteConfig("[default]\r\nname=Keep\r\n");
  StartForm();
  form_->edtminor->setText("");
  ModalCatcher catcher;
  EXPECT_FALSE(CloseWindow());
  EXPECT_TRUE(form_->isVisible());
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].objectName, "ErrorBox");
  EXPECT_EQ(catcher.dialogs[0].text, "'' is not a valid integer value.");
  // MIMOR is written after four other keys, yet none of them is in the file: the conversion fails
  // before anything is written.
  EXPECT_EQ(ReadConfig(), "[default]\r\nname=Keep\r\n");
  form_->edtminor->setText("5");
  EXPECT_TRUE(CloseWindow());
}

TEST_F(WindowSettingsTest, MajorWithATrailingBlankFailsTheClose) {
  StartForm();
  // Unlike the address, which is plain text, this box must convert to a number, and a blank after
  // the digits is enough to refuse it.
  form_->edtMajor->setText("10001 ");
  ModalCatcher catcher;
  EXPECT_FALSE(CloseWindow());
  ASSERT_EQ(catcher.dialogs.size(), 1u);
  EXPECT_EQ(catcher.dialogs[0].text, "'10001 ' is not a valid integer value.");
}

TEST_F(WindowSettingsTest, ReadOnlyFileIsReportedAndTheWindowStaysOpen) {
  WriteConfig("[default]\r\nname=RO\r\n");
  // Reading is still allowed, so the start can load the file and only the save fails.
  chmod(configPath_.c_str(), 0444);
  StartForm();
  ModalCatcher catcher;
  EXPECT_FALSE(CloseWindow());
  EXPECT_FALSE(CloseWindow());  // every attempt repeats the save
  ASSERT_EQ(catcher.dialogs.size(), 2u);
  EXPECT_EQ(catcher.dialogs[1].text,
            QString::fromStdString("Unable to write to " + configPath_.string() + "."));
  EXPECT_EQ(ReadConfig(), "[default]\r\nname=RO\r\n");
  EXPECT_TRUE(form_->isVisible());
}

}  // namespace
