#include "station/batch/unit_cause.h"

CauseKind CauseKindOf(ExitCode code) {
  switch (code) {
    case ExitCode::kNoReply:
      return CauseKind::kNoReply;
    case ExitCode::kUnexpectedReply:
      return CauseKind::kUnexpectedReply;
    case ExitCode::kNeverQuiet:
      return CauseKind::kNeverQuiet;
    case ExitCode::kPortLost:
      return CauseKind::kPortLost;
    case ExitCode::kOpenFailed:
      return CauseKind::kOpenFailed;
    case ExitCode::kPoolUnreachable:
    case ExitCode::kPoolRefused:
      return CauseKind::kPool;
    default:
      return CauseKind::kFailed;
  }
}
