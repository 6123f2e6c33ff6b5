#include <gtest/gtest.h>

#include <string>

#include "serial/comm_port.h"
#include "serial/task_queue.h"

namespace {

const std::string kOpenFailed = "\xb4\xae\xbf\xda\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc";  // 串口打开失败
const std::string kNoDevice = "\xb2\xbb\xb4\xe6\xd4\xda";                            // 不存在

// The names the port list can hand over when no port is chosen: the refresh entry, nothing,
// and a port that is not there.
TEST(CommPortOpen, NameOfNoDeviceFailsAndLeavesNothingOpen) {
  for (const std::string& name :
       {std::string("\xcb\xa2\xd0\xc2"), std::string(), std::string("COM99")}) {
    TaskQueue window;
    TCommPort port(window.Poster());
    port.CommName = name;
    try {
      port.StartComm();
      ADD_FAILURE() << "opened " << name;
    } catch (const ERS232Error& error) {
      // The first line as ever; the cause under it.
      EXPECT_EQ(error.Message().substr(0, kOpenFailed.size() + 1), kOpenFailed + "\n") << name;
      EXPECT_NE(error.Message().find(kNoDevice), std::string::npos) << name;
    }
    EXPECT_FALSE(port.Connected()) << name;
  }
}

}  // namespace
