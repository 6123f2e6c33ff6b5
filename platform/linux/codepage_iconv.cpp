#include <errno.h>
#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "text/cp936.h"
#include "text/tool_error.h"
#include "text/utf16le.h"
#include "text/utf8.h"

namespace {

// One iconv descriptor, used by one thread only.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw ToolError(std::string("No conversion from ") + from + " to " + to);
    }
  }
  ~IconvHandle() { iconv_close(cd_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Called at a sequence iconv refuses (invalid, unmappable or cut short at the end): appends
// the replacement to `out` and returns how many input bytes it stands for (at least one).
using Replace = std::size_t (*)(std::string_view rest, std::string& out);

std::string Convert(const IconvHandle& handle, std::string_view in, Replace replace) {
  iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char buffer[4096];
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t result = iconv(handle.get(), &src, &left, &dst, &room);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    const std::size_t skipped = replace(std::string_view(src, left), out);
    src += skipped;
    left -= skipped;
    iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// How many bytes one bad code page 936 character takes: a lead byte whose partner is not ASCII
// swallows it, so one bad character gives one U+FFFD; an ASCII byte after a lead byte is read
// again on its own, so no delimiter is lost.
std::size_t BadCp936Length(std::string_view rest) {
  const bool pair =
      IsCp936LeadByte(rest[0]) && rest.size() > 1 && static_cast<unsigned char>(rest[1]) >= 0x80;
  return pair ? 2 : 1;
}

std::size_t ReplaceCp936(std::string_view rest, std::string& out) {
  out += "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  return BadCp936Length(rest);
}

std::size_t ReplaceCp936InUtf16(std::string_view rest, std::string& out) {
  out += "\xFD\xFF";  // U+FFFD in UTF-16LE
  return BadCp936Length(rest);
}

// Each unmappable character, and each invalid piece of UTF-8, becomes one '?'.
std::size_t ReplaceUtf8(std::string_view rest, std::string& out) {
  out += '?';
  return Utf8CharLength(rest);
}

bool IsSurrogate(std::string_view unit, unsigned char first, unsigned char last) {
  const auto high = static_cast<unsigned char>(unit[1]);
  return high >= first && high <= last;
}

// A character of UTF-16LE input without a code page 936 form becomes one '?': a surrogate pair
// counts as one character, an unpaired surrogate or a byte left over at the end as one.
std::size_t ReplaceUtf16(std::string_view rest, std::string& out) {
  out += '?';
  if (rest.size() < 2) return rest.size();
  const bool pair = rest.size() >= 4 && IsSurrogate(rest.substr(0, 2), 0xD8, 0xDB) &&
                    IsSurrogate(rest.substr(2, 2), 0xDC, 0xDF);
  return pair ? 4 : 2;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view cp936) {
  thread_local const IconvHandle handle("UTF-8", "CP936");
  return Convert(handle, cp936, ReplaceCp936);
}

std::string Utf8ToCp936(std::string_view utf8) {
  thread_local const IconvHandle handle("CP936", "UTF-8");
  return Convert(handle, utf8, ReplaceUtf8);
}

std::u16string Cp936ToUtf16(std::string_view cp936) {
  thread_local const IconvHandle handle("UTF-16LE", "CP936");
  return FromUtf16LeBytes(Convert(handle, cp936, ReplaceCp936InUtf16));
}

std::string Utf16ToCp936(std::u16string_view utf16) {
  thread_local const IconvHandle handle("CP936", "UTF-16LE");
  return Convert(handle, ToUtf16LeBytes(utf16), ReplaceUtf16);
}
