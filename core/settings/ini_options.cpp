#include "settings/ini_options.h"

#include "platform/file_system.h"
#include "settings/config_location.h"
#include "settings/ini_file.h"

namespace {

const std::string kSection = "default";
const std::string kKeyName = "name";
const std::string kKeyMac = "MAC";
const std::string kKeyUuid = "UUID";
const std::string kKeyMajor = "MAJOR";
const std::string kKeyMinor = "MIMOR";
const std::string kKeySing = "IBSING";

// True when a save can update the file at the path: it may be written, and it is missing or
// can be read (a file that cannot be read is never replaced, its other lines would be lost).
bool CanSaveTo(const std::string& path) {
  return CanReplaceFile(path) && (!FileExists(path) || ReadFileBytes(path).bytes.has_value());
}

// The one answer, for loading and saving alike, to "is config.ini kept beside the
// executable?": yes while a save there can succeed, or when there is no other place.
bool KeptBesideExecutable(const ConfigLocation& location) {
  return location.perUser.empty() || CanSaveTo(location.besideExecutable);
}

}  // namespace

void TIniOptions::LoadConfig(const ConfigLocation& location) {
  const bool perUser = !KeptBesideExecutable(location) && FileExists(location.perUser);
  LoadIni(perUser ? location.perUser : location.besideExecutable);
}

void TIniOptions::SaveConfig(const ConfigLocation& location) {
  if (KeptBesideExecutable(location)) {
    SaveIni(location.besideExecutable);
    return;
  }
  TIniFile ini(location.perUser);
  ini.StartFrom(location.besideExecutable);
  WriteValues(&ini);
  if (const FileResult folder = CreateFolderOf(location.perUser); !folder) {
    throw EIniFileException(UnableToWriteText(location.perUser, folder));
  }
  ini.UpdateFile();
}

void TIniOptions::LoadIni(const std::string& fileName) {
  if (!FileExists(fileName)) return;
  TIniFile ini(fileName);
  ReadValues(&ini);
}

void TIniOptions::ReadValues(TIniFile* ini) {
  if (ini == nullptr) return;
  BtName = ini->ReadString(kSection, kKeyName, "BTMAC");
  BtMac = ini->ReadString(kSection, kKeyMac, "112233445566");
  IbUuid = ini->ReadString(kSection, kKeyUuid, "e2c56db5dffb48d2b060d0f5a71096e0");
  IbMajor = ini->ReadInteger(kSection, kKeyMajor, 16160);
  IbMinor = ini->ReadInteger(kSection, kKeyMinor, 26111);
  IbSing = ini->ReadInteger(kSection, kKeySing, -65);
}

void TIniOptions::SaveIni(const std::string& fileName) {
  TIniFile ini(fileName);
  WriteValues(&ini);
  ini.UpdateFile();
}

void TIniOptions::WriteValues(TIniFile* ini) {
  if (ini == nullptr) return;
  ini->WriteString(kSection, kKeyName, BtName);
  ini->WriteString(kSection, kKeyMac, BtMac);
  ini->WriteString(kSection, kKeyUuid, IbUuid);
  ini->WriteInteger(kSection, kKeyMajor, IbMajor);
  ini->WriteInteger(kSection, kKeyMinor, IbMinor);
  ini->WriteInteger(kSection, kKeySing, IbSing);
}
