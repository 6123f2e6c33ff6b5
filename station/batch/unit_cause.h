#pragma once

#include "station/pool/cause_kind.h"
#include "station/wire/exit_codes.h"

// The kind a failed unit is counted under, from the exit code it ended in: the one mapping the
// pool's events, the line's page and the station window all count failures by.
CauseKind CauseKindOf(ExitCode code);
