#include "settings/ini_file.h"

#include <optional>
#include <utility>

#include "platform/file_system.h"
#include "settings/profile_text.h"
#include "text/text_to_int.h"
#include "text/tool_error.h"

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) const {
  const std::optional<std::string> text = ReadFileBytes(fileName_);
  if (!text) return defaultValue;
  return ProfileReadString(*text, section, ident).value_or(defaultValue);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident,
                              int32_t defaultValue) const {
  try {
    return TextToInt(ReadString(section, ident, ""));
  } catch (const EConvertError&) {
    return defaultValue;
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  const std::optional<std::string> text = ReadFileBytes(fileName_);
  // A file that is there but cannot be read is never replaced: its contents would be lost.
  const bool readable = text.has_value() || !FileExists(fileName_);
  std::optional<std::string> updated;
  if (readable) updated = ProfileWriteString(text.value_or(""), section, ident, value);
  if (!updated || !ReplaceFileBytes(fileName_, *updated))
    throw ToolError("Unable to write to " + fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}
