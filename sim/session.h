#pragma once

#include <chrono>

#include "sim/options.h"
#include "sim/pty_pair.h"
#include "sim/record.h"

enum class SessionEnd { kStopped, kHungUp, kFailed };

// Plays the module on `pty` until `stopFd` becomes readable or a hang-up option fires:
// records each received line, answers it as the options say. Times count from `start`.
// A partly received line is recorded when the session ends.
SessionEnd RunSession(const SimOptions& options, PtyPair& pty, RecordFile& record, int stopFd,
                      std::chrono::steady_clock::time_point start);
