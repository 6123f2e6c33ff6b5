// Readying pages changes no byte: of a whole buffer, of a range that starts and ends inside
// pages, of an empty range.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/memory_pages.h"

namespace {

std::vector<unsigned char> Pattern(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

struct RangeCase {
  const char* name;
  std::size_t offset;
  std::size_t count;
};

TEST(ReadyPages, LeavesEveryByteAsItWas) {
  constexpr std::size_t kBytes = 5 * 4096 + 123;
  const std::vector<RangeCase> cases = {
      {"the whole buffer", 0, kBytes},
      {"from inside a page to inside another", 1000, 3 * 4096 + 17},
      {"one byte", 4095, 1},
      {"nothing", 10, 0},
  };
  for (const RangeCase& c : cases) {
    std::vector<unsigned char> buffer = Pattern(kBytes);
    ReadyPages(buffer.data() + c.offset, c.count);
    EXPECT_EQ(buffer, Pattern(kBytes)) << c.name;
  }
}

}  // namespace
