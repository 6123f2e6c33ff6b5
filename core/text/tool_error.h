#pragma once

#include <stdexcept>
#include <string>

// A failure that travels up to the message loop and is shown in the standard error box.
// The message is a code page 936 byte string, exactly as the operator will read it.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message), message_(message) {}
  // The whole message, NUL bytes included (what() stops at the first one).
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};
