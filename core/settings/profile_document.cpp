/*
 * Holds one profile file in memory and changes its keys without disturbing the rest. The
 * constructor picks the encoding once from the leading bytes, and reads, writes and output then
 * follow that choice, so just one of the two texts is in use. Key lookup and line editing are left
 * to the ProfileReadString and ProfileWriteString overloads. FileBytes puts the mark, the text and
 * a leftover byte back together in file order.
 */
#include "settings/profile_document.h"

#include "platform/codepage.h"
#include "settings/profile_text.h"
#include "text/utf16le.h"

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

ProfileDocument::ProfileDocument(std::string_view fileBytes) {
  if (fileBytes.starts_with(kUtf16LeMark)) {
    utf16_ = true;
    byteOrderMark_ = kUtf16LeMark;
    const std::string_view body = fileBytes.substr(kUtf16LeMark.size());
    text16_ = FromUtf16LeBytes(body);
    // FromUtf16LeBytes drops an odd last byte, so it is picked up here: a body of 5 bytes gives 2
    // units, and offset 4 leaves one byte.
    leftOver_ = body.substr(text16_.size() * 2);
    return;
  }
  if (fileBytes.starts_with(kUtf8Mark)) byteOrderMark_ = kUtf8Mark;
  text_ = fileBytes.substr(byteOrderMark_.size());
}

std::optional<std::string> ProfileDocument::ReadString(std::string_view section,
                                                       std::string_view key) const {
  if (!utf16_) return ProfileReadString(text_, section, key);
  const std::optional<std::u16string> value =
      ProfileReadString(text16_, Cp936ToUtf16(section), Cp936ToUtf16(key));
  if (!value) return std::nullopt;
  // The UTF-16 read does not cut, and the limit counts code page 936 bytes, so the cut has to
  // follow the conversion.
  return Utf16ToCp936(*value).substr(0, kProfileValueMax);
}

bool ProfileDocument::WriteString(std::string_view section, std::string_view key,
                                  std::string_view value) {
  if (!utf16_) {
    std::optional<std::string> updated = ProfileWriteString(text_, section, key, value);
    if (!updated) return false;
    text_ = std::move(*updated);
    return true;
  }
  std::optional<std::u16string> updated =
      ProfileWriteString(text16_, Cp936ToUtf16(section), Cp936ToUtf16(key), Cp936ToUtf16(value));
  if (!updated) return false;
  text16_ = std::move(*updated);
  return true;
}

std::string ProfileDocument::FileBytes() const {
  if (!utf16_) return byteOrderMark_ + text_;
  return byteOrderMark_ + ToUtf16LeBytes(text16_) + leftOver_;
}
