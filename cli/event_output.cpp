/*
 * Prints what happens during a unit, as aligned text or as one JSON object a line. Calls from
 * several threads meet in Print, which keeps lines whole.
 */
#include "cli/event_output.h"

namespace {

const char* KindName(UnitEvent::Kind kind) {
  switch (kind) {
    case UnitEvent::Kind::kSent:
      return "sent";
    case UnitEvent::Kind::kReply:
      return "reply";
    case UnitEvent::Kind::kReceived:
      return "received";
  }
  return "";
}

}  // namespace

nlohmann::json EventJson(const UnitEvent& event) {
  // Rounds to a tenth for times of zero or more: 12.36 becomes 123.6, plus 0.5 is 124.1, cut to
  // 124, giving 12.4.
  return {{"t_ms", static_cast<double>(static_cast<long long>(event.tMs * 10 + 0.5)) / 10},
          {"event", KindName(event.kind)},
          {"text", ShownText(event)}};
}

std::string JsonLine(const nlohmann::json& value) {
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void EventPrinter::Event(const std::string& port, const UnitEvent& event) {
  if (mode_ == OutputMode::kJson) {
    nlohmann::json object = EventJson(event);
    object["port"] = port;
    Print(JsonLine(object));
  } else if (mode_ == OutputMode::kText) {
    char time[32];
    std::snprintf(time, sizeof time, "%9.1f ms", event.tMs);
    const char* arrow = event.kind == UnitEvent::Kind::kSent ? ">" : "<";
    Print(std::string(time) + "  " + port + "  " + arrow + " " + ShownText(event));
  }
}

void EventPrinter::Json(nlohmann::json value) {
  if (mode_ == OutputMode::kJson) Print(JsonLine(value));
}

void EventPrinter::Print(const std::string& line) {
  // Covers text, line break and flush together.
  std::lock_guard lock(mutex_);
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}
