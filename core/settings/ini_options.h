#pragma once

#include <cstdint>
#include <string>

class TIniFile;
struct ConfigLocation;

// The six remembered field values, kept in section "default" of config.ini.
class TIniOptions {
 public:
  std::string BtName;
  std::string BtMac;
  std::string IbUuid;
  int32_t IbMajor = 0;
  int32_t IbMinor = 0;
  int32_t IbSing = 0;

  // Reads config.ini from where the tool keeps it: the file beside the executable while a save
  // can update it (it may be written, and can be read when present); otherwise the per-user
  // file when it exists, else the file beside the executable as the starting point.
  void LoadConfig(const ConfigLocation& location);
  // Saves where LoadConfig reads: beside the executable while a save there can succeed (a
  // failure there is reported, never sent elsewhere, or the next start would read the old
  // values); otherwise to the per-user file, whose folder is then created when missing and
  // which starts as a copy of the file beside the executable. A place that cannot be written
  // throws "Unable to write to %s" with its path. A value with a line break is refused before
  // any file is touched (ToolError naming its key).
  void SaveConfig(const ConfigLocation& location);

  // The same for one given path.
  void LoadIni(const std::string& fileName);
  void ReadValues(TIniFile* ini);
  // Throws ToolError when a value holds a line break and EIniFileException ("Unable to write
  // to %s") when the file cannot be written; the file then stays as it was. One save replaces
  // the file once, with all six keys.
  void SaveIni(const std::string& fileName);
  // Writes the six keys to the file's text in memory; TIniFile::UpdateFile saves them.
  void WriteValues(TIniFile* ini);
};
