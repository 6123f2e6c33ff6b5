#pragma once

#include <cstdint>
#include <string>

class TIniFile;

// The six remembered field values, kept in section "default" of config.ini.
class TIniOptions {
 public:
  std::string BtName;
  std::string BtMac;
  std::string IbUuid;
  int32_t IbMajor = 0;
  int32_t IbMinor = 0;
  int32_t IbSing = 0;

  void LoadIni(const std::string& fileName);
  void ReadValues(TIniFile* ini);
  // Throws ToolError ("Unable to write to %s") when a key cannot be written.
  void SaveIni(const std::string& fileName);
  void WriteValues(TIniFile* ini);
};
