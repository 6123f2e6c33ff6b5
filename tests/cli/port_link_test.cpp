#include "station/wire/port_link.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_module.h"

namespace {

class PortLinkTest : public testing::Test {
 protected:
  PortLinkTest() : link(module.Folder() + PtyModule::kPortName) {}

  void SetUp() override { ASSERT_EQ(link.Open(), std::nullopt); }

  PtyModule module;
  PortLink link;
};

TEST_F(PortLinkTest, AReplyEndsAtItsLineBreakAndTheRestWaitsForTheNext) {
  ASSERT_TRUE(link.Send("AT\r\n"));
  EXPECT_EQ(module.Receive(4), "AT\r\n");
  module.Send("OK+A\r\nOK+B\r\n");
  std::string reply;
  EXPECT_EQ(link.ReadReply(1000, reply), PortLink::Read::kReply);
  EXPECT_EQ(reply, "OK+A\r\n");
  EXPECT_EQ(link.ReadReply(1000, reply), PortLink::Read::kReply);
  EXPECT_EQ(reply, "OK+B\r\n");
}

TEST_F(PortLinkTest, AReplyWithoutALineBreakEndsWhenTheBytesStop) {
  module.Send("OK");
  std::string reply;
  EXPECT_EQ(link.ReadReply(1000, reply), PortLink::Read::kReply);
  EXPECT_EQ(reply, "OK");
}

TEST_F(PortLinkTest, SilenceAndALostPortAreToldApart) {
  std::string reply;
  EXPECT_EQ(link.ReadReply(100, reply), PortLink::Read::kSilent);
  EXPECT_EQ(reply, "");
  module.Unplug();
  EXPECT_EQ(link.ReadReply(1000, reply), PortLink::Read::kLost);
  EXPECT_EQ(link.LossCause(), "");  // gone: no reason to give
}

TEST_F(PortLinkTest, ListeningPassesOnWhatArrivesDuringAPause) {
  module.Send("OK+RST\r\n");
  std::string heard;
  EXPECT_TRUE(link.Listen(200, [&heard](const std::string& bytes) { heard += bytes; }));
  EXPECT_EQ(heard, "OK+RST\r\n");
  module.Unplug();
  EXPECT_FALSE(link.Listen(1000, [](const std::string&) {}));
}

}  // namespace
