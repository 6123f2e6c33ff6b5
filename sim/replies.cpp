/*
 * Chooses the answer by the line's start: "AT+NAMEfoo" gives "OK+NAME", "AT+" gives "OK+".
 */
#include "sim/replies.h"

std::string ReplyTo(std::string_view line) {
  if (line == "AT") return "OK\r\n";
  if (!line.starts_with("AT+")) return "ERROR\r\n";
  std::string reply = "OK+";
  for (const char c : line.substr(3)) {
    if (c < 'A' || c > 'Z') break;
    reply += c;
  }
  return reply + "\r\n";
}
