/*
 * Checks how the port cuts the incoming byte stream into chunks and hands them to the window. Each
 * test opens the port, writes to the pseudo terminal's master through module and runs the window's
 * queue with ReceiveBytes, because events fills only while queued tasks run on the test's thread.
 * The tests then compare chunk borders, sizes or the joined bytes with what was sent.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/serial/port_fixture.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Le;
using ::testing::SizeIs;

// Bytes that show any loss, repetition or reordering: every value but NUL, in a long cycle.
std::string Pattern(std::size_t size, std::size_t offset = 0) {
  std::string bytes(size, '\0');
  // Values run from 1 to 251. As 251 is prime, the cycle does not line up with 2048-byte chunks:
  // byte 2048 is 1 + 2048 % 251 = 41, not 1 again.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + (i + offset) % 251);
  return bytes;
}

struct PacedReply {
  const char* label;
  std::vector<std::string> pieces;  // sent with `gapMs` between them
  int gapMs;
  std::vector<std::string> chunks;  // as the window receives them
};

TEST_F(PortTest, AChunkEndsFiftyMillisecondsAfterItsLastByte) {
  const PacedReply cases[] = {
      {"pause longer than the gap", {"OK+NAME", "=BLE\r\n"}, 100, {"OK+NAME", "=BLE\r\n"}},
      {"pauses shorter than the gap", {"OK", "+MAC", "\r\n"}, 15, {"OK+MAC\r\n"}},
  };
  port->StartComm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both cases share one open port, so the chunks of the case before must go first.
    events.chunks.clear();
    std::size_t total = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
      module.Send(c.pieces[i]);
      total += c.pieces[i].size();
    }
    ASSERT_TRUE(ReceiveBytes(total));
    // Long enough for a wrongly split last chunk to show up too.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    window.RunPending();
    EXPECT_THAT(events.chunks, ElementsAreArray(c.chunks));
  }
  EXPECT_TRUE(events.everyChunkTerminated);
  EXPECT_TRUE(events.senderWasPort);
}

TEST_F(PortTest, AChunkHoldsAtMost2048Bytes) {
  port->StartComm();
  const std::string reply = Pattern(5000);
  module.Send(reply);
  ASSERT_TRUE(ReceiveBytes(reply.size()));
  // 5000 bytes fill two chunks of 2048 and leave 904.
  ASSERT_THAT(events.chunks, SizeIs(3));
  EXPECT_EQ(2048u, events.chunks[0].size());
  EXPECT_EQ(2048u, events.chunks[1].size());
  EXPECT_EQ(904u, events.chunks[2].size());
  EXPECT_EQ(reply, events.Joined());
  EXPECT_TRUE(events.everyChunkTerminated);
}

TEST_F(PortTest, NulBytesAreDeliveredAndCounted) {
  port->StartComm();
  // The explicit length keeps the NULs; without it the string would end after "OK".
  const std::string reply("OK\0+\0\r\n", 7);
  module.Send(reply);
  ASSERT_TRUE(ReceiveBytes(reply.size()));
  EXPECT_THAT(events.chunks, ElementsAre(reply));
  EXPECT_TRUE(events.everyChunkTerminated);
}

TEST_F(PortTest, ManyChunksKeepTheOrderOfTheBytes) {
  port->StartComm();
  std::string sent;
  for (int burst = 0; burst < 8; ++burst) {
    // The offset carries the cycle on from the burst before, so swapped bursts would show.
    const std::string bytes = Pattern(3000, sent.size());
    module.Send(bytes);
    sent += bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
  }
  ASSERT_TRUE(ReceiveBytes(sent.size()));
  EXPECT_EQ(sent, events.Joined());
  std::vector<std::size_t> sizes;
  for (const auto& chunk : events.chunks) sizes.push_back(chunk.size());
  EXPECT_THAT(sizes, Each(Le(2048u)));
}

TEST_F(PortTest, BytesSentBeforeTheOpenAreNeverDelivered) {
  module.Send("STALE\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  port->StartComm();
  module.Send("FRESH\r\n");
  // "STALE\r\n" is 7 bytes long too, so this wait alone proves nothing; the comparison of the
  // joined bytes does.
  ASSERT_TRUE(ReceiveBytes(7));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  window.RunPending();
  EXPECT_EQ("FRESH\r\n", events.Joined());
}

}  // namespace
