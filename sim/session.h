#pragma once

#include <chrono>

#include "sim/control.h"
#include "sim/options.h"
#include "sim/pty_pair.h"
#include "sim/record.h"

enum class SessionEnd { kStopped, kHungUp, kFailed };

// Plays the module on `pty` until `stopFd` becomes readable or a hang-up option fires:
// records each received line, answers it as the options say. Times count from `start`.
// A partly received line is recorded when the session ends. With a `control` FIFO the module
// is removed and seated as its lines say (none: module 1 stays seated).
SessionEnd RunSession(const SimOptions& options, PtyPair& pty, RecordFile& record,
                      ControlFifo* control, int stopFd,
                      std::chrono::steady_clock::time_point start);
