#pragma once

#include <string>
#include <string_view>

// The module's answer to one received line (without its line end): "OK" for "AT", "OK+WORD"
// for "AT+WORD..." where WORD is the run of upper-case letters after "AT+", "ERROR" for
// anything else; always followed by CR LF.
std::string ReplyTo(std::string_view line);
