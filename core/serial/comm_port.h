#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "platform/serial_device.h"
#include "text/tool_error.h"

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

  // Port names map to devices in deviceFolder ("/dev/" + "ttyUSB0").
  explicit TCommPort(PostToWindow post, std::string deviceFolder = SystemDeviceFolder());
  ~TCommPort();  // runs StopComm
  TCommPort(const TCommPort&) = delete;
  TCommPort& operator=(const TCommPort&) = delete;

  std::string CommName = "COM2";

  void StartComm();  // throws ERS232Error
  void StopComm();
  bool Connected() const;
  bool WriteCommData(const char* data, uint16_t count);

  // Why the connection was lost, as OnRequestHangup reports it: empty for a hang-up, else the
  // system's error code (errno, or GetLastError on Windows) of the read that failed.
  std::error_code LossCause() const { return lossCause_; }

  std::function<void(TCommPort& Sender, const char* Buffer, uint16_t BufferLength)> OnReceiveData;
  std::function<void(TCommPort& Sender, uint32_t EventMask)> OnReceiveError;
  // Raised when a worker met an error it does not recover from and stopped: the device went
  // away (a hang-up, met by either worker), or a read failed otherwise (LossCause tells which).
  std::function<void(TCommPort& Sender)> OnRequestHangup;
  // Raised when a line could not be written while the device is still there, with the
  // system's error code (errno, or GetLastError on Windows) of the write that failed. Part of
  // that line may have gone out. The connection stays open: the lines queued after it are
  // written as usual.
  std::function<void(TCommPort& Sender, std::error_code Cause)> OnSendError;
  std::function<void(TCommPort& Sender)> OnSendDataEmpty;

 private:
  struct Link;
  struct WindowSide;

  PostToWindow post_;
  std::string deviceFolder_;
  // What tasks posted to the window's thread reach; outlives the component when tasks remain.
  std::shared_ptr<WindowSide> window_;
  std::unique_ptr<Link> link_;     // the open connection, if any
  std::uint64_t connections_ = 0;  // connections opened so far
  std::error_code lossCause_;      // of the loss last reported
};
