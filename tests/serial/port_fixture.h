#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "serial/comm_port.h"
#include "serial/task_queue.h"
#include "tests/support/pty_module.h"

// What the window's thread saw of the component, in order.
struct PortEvents {
  std::vector<std::string> chunks;   // the bytes of each OnReceiveData
  bool everyChunkTerminated = true;  // each Buffer had a NUL right after BufferLength bytes
  bool senderWasPort = true;
  int hangups = 0;
  std::vector<std::error_code> sendErrors;  // the cause of each OnSendError
  int sendEmpty = 0;

  std::size_t ReceivedBytes() const {
    std::size_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size();
    return total;
  }
  std::string Joined() const {
    std::string all;
    for (const auto& chunk : chunks) all += chunk;
    return all;
  }
};

// A component on a pseudo terminal, with its events recorded on the test's thread.
class PortTest : public ::testing::Test {
 protected:
  PortTest() : port(MakePort()) {}

  std::unique_ptr<TCommPort> MakePort() {
    auto made = std::make_unique<TCommPort>(window.Poster(), module.Folder());
    TCommPort* self = made.get();
    made->CommName = PtyModule::kPortName;
    made->OnReceiveData = [this, self](TCommPort& sender, const char* buffer, uint16_t length) {
      events.chunks.emplace_back(buffer, length);
      events.everyChunkTerminated = events.everyChunkTerminated && buffer[length] == '\0';
      events.senderWasPort = events.senderWasPort && &sender == self;
    };
    made->OnRequestHangup = [this](TCommPort&) { ++events.hangups; };
    made->OnSendError = [this](TCommPort&, std::error_code cause) {
      events.sendErrors.push_back(cause);
    };
    made->OnSendDataEmpty = [this](TCommPort&) { ++events.sendEmpty; };
    return made;
  }

  // Runs the window's queue until `count` bytes have been received.
  bool ReceiveBytes(std::size_t count) {
    return window.RunUntil([&] { return events.ReceivedBytes() >= count; });
  }

  PtyModule module;
  TaskQueue window;
  PortEvents events;
  std::unique_ptr<TCommPort> port;
};
