#include "settings/profile_document.h"

#include "platform/codepage.h"
#include "settings/profile_text.h"

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

ProfileDocument::ProfileDocument(std::string_view fileBytes) {
  if (fileBytes.starts_with(kUtf16LeMark)) {
    utf16_ = true;
    byteOrderMark_ = kUtf16LeMark;
    const std::string_view body = fileBytes.substr(kUtf16LeMark.size());
    const std::size_t whole = body.size() / 2 * 2;
    for (std::size_t i = 0; i < whole; i += 2) {
      text16_ += static_cast<char16_t>(static_cast<unsigned char>(body[i]) |
                                       static_cast<unsigned char>(body[i + 1]) << 8);
    }
    leftOver_ = body.substr(whole);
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
  std::string bytes = byteOrderMark_;
  if (!utf16_) return bytes + text_;
  for (const char16_t unit : text16_) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes + leftOver_;
}
