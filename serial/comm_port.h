#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/tool_error.h"

// The failures of StartComm, with their messages.
class ERS232Error : public ToolError {
 public:
  using ToolError::ToolError;
};

// The serial port component behind Comm1: one receiving and one transmitting worker per
// open connection; every event is raised on the window's thread through PostToWindow.
class TCommPort {
 public:
  // Runs a task later on the window's thread, in the order posted.
  using PostToWindow = std::function<void(std::function<void()>)>;

  explicit TCommPort(PostToWindow post);
  ~TCommPort();  // runs StopComm
  TCommPort(const TCommPort&) = delete;
  TCommPort& operator=(const TCommPort&) = delete;

  std::string CommName = "COM2";

  void StartComm();  // throws ERS232Error
  void StopComm();
  bool Connected() const;
  bool WriteCommData(const char* data, uint16_t count);

  std::function<void(TCommPort& Sender, const char* Buffer, uint16_t BufferLength)> OnReceiveData;
  std::function<void(TCommPort& Sender, uint32_t EventMask)> OnReceiveError;
  std::function<void(TCommPort& Sender)> OnRequestHangup;
  std::function<void(TCommPort& Sender)> OnSendDataEmpty;
};
