#include "station/wire/event_output.h"

#include <memory>

namespace {

const char* KindName(UnitEvent::Kind kind) {
  switch (kind) {
    case UnitEvent::Kind::kSent:
      return "sent";
    case UnitEvent::Kind::kReply:
      return "reply";
    case UnitEvent::Kind::kReceived:
      return "received";
    case UnitEvent::Kind::kUnexpected:
      return "unexpected";
    case UnitEvent::Kind::kLate:
      return "late";
  }
  return "";
}

// How the text output marks an event: a line sent, a reply, and bytes that answer no line.
const char* TextMark(UnitEvent::Kind kind) {
  switch (kind) {
    case UnitEvent::Kind::kSent:
      return "> ";
    case UnitEvent::Kind::kReply:
    case UnitEvent::Kind::kReceived:
      return "< ";
    case UnitEvent::Kind::kUnexpected:
      return "< (unexpected) ";
    case UnitEvent::Kind::kLate:
      return "< (late) ";
  }
  return "";
}

}  // namespace

ProgressLines PrintedTo(std::FILE* out) {
  return [out, mutex = std::make_shared<std::mutex>()](const std::string& line) {
    std::lock_guard lock(*mutex);
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
  };
}

nlohmann::json EventJson(const UnitEvent& event) {
  // The time is rounded to a tenth of a millisecond by adding half and cutting: 12.36 gives 123.6
  // + 0.5, cut to 124, so 12.4.
  nlohmann::json json = {
      {"t_ms", static_cast<double>(static_cast<long long>(event.tMs * 10 + 0.5)) / 10},
      {"event", KindName(event.kind)},
      {"text", ShownText(event)}};
  if (event.line > 0) json["line"] = event.line;
  return json;
}

std::string JsonLine(const nlohmann::json& value) {
  // The replace handler is needed because dump throws on invalid UTF-8 by default.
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
    Print(std::string(time) + "  " + port + "  " + TextMark(event.kind) + ShownText(event));
  }
}

void EventPrinter::Json(nlohmann::json value) {
  if (mode_ == OutputMode::kJson) Print(JsonLine(value));
}

void EventPrinter::Print(const std::string& line) {
  // One lock spans the text, the line break and the flush, so lines from several threads do not
  // mix and a reader on a pipe sees each at once.
  std::lock_guard lock(mutex_);
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}
