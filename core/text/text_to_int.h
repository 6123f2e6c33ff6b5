#pragma once

#include <cstdint>
#include <string>

#include "text/tool_error.h"

// The failure of TextToInt: "'%s' is not a valid integer value".
class EConvertError : public ToolError {
 public:
  using ToolError::ToolError;
};

// Text to signed 32-bit integer: leading blanks skipped; hexadecimal after "$", "x", "X",
// "0x" or "0X" (32-bit, read as two's complement); otherwise optional sign and decimal
// digits. Throws EConvertError for anything else.
int32_t TextToInt(const std::string& text);
