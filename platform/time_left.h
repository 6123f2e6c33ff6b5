#pragma once

#include <chrono>
#include <climits>
#include <cstdint>

// The whole milliseconds from now until `deadline`, rounded up, so that a wait of that long
// never ends before it: 0 once the deadline has passed, at most INT_MAX. What a wait that takes
// milliseconds (poll, ReadAvailable, WaitForMultipleObjects) is given to end at a deadline.
inline int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  if (left.count() >= static_cast<std::int64_t>(INT_MAX)) return INT_MAX;
  return static_cast<int>(left.count());
}
