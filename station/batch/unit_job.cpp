#include "station/batch/unit_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/codepage.h"
#include "station/identity/utc_time.h"
#include "station/report/report_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rounds to one decimal by adding a half before cutting: 12.36 becomes 124.1, then 124, then 12.4.
// This holds for values from zero up, which LinesJson checks before calling.
double Tenths(double ms) {
  return static_cast<double>(static_cast<long long>(ms * 10 + 0.5)) / 10;
}

nlohmann::json LinesJson(const UnitOutcome& outcome) {
  nlohmann::json lines = nlohmann::json::array();
  for (const LineOutcome& line : outcome.lines) {
    // A negative time marks a line that was not sent, and the list ends at the first one.
    if (line.sentMs < 0) break;
    nlohmann::json entry = {{"text", ShownText({0, UnitEvent::Kind::kSent, 0, line.bytes})},
                            {"sent_ms", Tenths(line.sentMs)},
                            {"reply", nullptr}};
    // Without a reply, "reply" stays null and there is no "reply_ms" key.
    if (line.replyMs >= 0) {
      entry["reply"] = ShownText({0, UnitEvent::Kind::kReply, 0, line.reply});
      entry["reply_ms"] = Tenths(line.replyMs);
      if (line.late) entry["late"] = true;
    }
    lines.push_back(std::move(entry));
  }
  return lines;
}

}  // namespace

UnitResult RunUnitJob(const UnitJob& job, const PacingOptions& pacing, EventPrinter& printer,
                      PortLink& link, const std::function<void(const UnitEvent&)>& watch) {
  UnitResult result;
  const std::string time = UtcNow();
  const Clock::time_point start = Clock::now();
  UnitOutcome outcome;
  // A port left open by the last unit may have gone since: it is opened afresh, and one that
  // cannot be opened gives its unit back, as between units that close it.
  if (link.IsOpen() && !link.StillThere()) link.Close();
  const std::optional<std::string> failure = link.IsOpen() ? std::nullopt : link.Open();
  if (failure) {
    outcome.code = ExitCode::kOpenFailed;
    // JSON text has to be UTF-8, and this message ends up in the record.
    outcome.failure = Cp936ToUtf8(*failure);
  } else {
    result.opened = true;
    outcome = RunUnit(
        link, job.lines, pacing, start,
        [&](const UnitEvent& event) {
          printer.Event(job.port.label, event);
          if (watch) watch(event);
        },
        job.quietBeforeMs);
    // A link that lost the port, or saw a read or write fail, is opened afresh for the next
    // unit.
    if (outcome.code == ExitCode::kPortLost || !link.LossCause().empty()) link.Close();
  }
  result.code = outcome.code;
  result.failure = outcome.failure;
  // After a failure, PoolSource::Finished reads this to choose between freeing the identity and
  // putting it in doubt.
  result.sent = std::any_of(outcome.lines.begin(), outcome.lines.end(),
                            [](const LineOutcome& line) { return line.sentMs >= 0; });

  const bool done = outcome.code == ExitCode::kDone;
  nlohmann::json events = nlohmann::json::array();
  for (const UnitEvent& event : outcome.events) events.push_back(EventJson(event));
  nlohmann::json& record = result.record;
  record = {
      {"time", time},
      {"port", job.port.label},
      {"device", job.port.devicePath},
      {"adapter_serial", job.port.serialNumber.empty() ? nlohmann::json(nullptr)
                                                       : nlohmann::json(job.port.serialNumber)},
      {"row", job.row ? nlohmann::json(*job.row) : nlohmann::json(nullptr)},
      {"values", ValuesJson(job.values)},
      {"lines", LinesJson(outcome)},
      {"events", std::move(events)},
      {"result", done ? "done" : "failed"},
      {"exit_code", ToInt(outcome.code)},
  };
  if (!done) record["failure"] = outcome.failure;
  if (outcome.droppedBytes > 0) record["dropped_bytes"] = outcome.droppedBytes;

  // The printed event leaves out the event list, whose entries were already printed as they
  // happened; the record for the report keeps it.
  nlohmann::json summary = record;
  summary.erase("events");
  summary["event"] = "unit";
  printer.Json(std::move(summary));
  return result;
}

UnitResult RunUnitJob(const UnitJob& job, const PacingOptions& pacing, EventPrinter& printer) {
  PortLink link(job.port.devicePath);
  UnitResult result = RunUnitJob(job, pacing, printer, link);
  link.Close();
  return result;
}
