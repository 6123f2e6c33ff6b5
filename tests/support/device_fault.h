#pragma once

#include <set>
#include <string>

// A read error that is not a hang-up, on a port that a test has opened: the descriptor the
// port reads from is swapped for one that cannot be read (/dev/null opened for writing only),
// so the port's next read fails with EBADF while the device itself is still there.

// The descriptors of this process that are open on the device at `path` (/dev/pts/N).
std::set<int> DescriptorsOn(const std::string& path);

// Swaps the one descriptor on `path` that is not in `before` (the port's own, opened since
// `before` was taken); false when there is not exactly one such descriptor.
bool MakeReadsFail(const std::string& path, const std::set<int>& before);
