#pragma once

#include <set>
#include <string>

// Errors that are not a hang-up, on a port that a test has opened, made by swapping the
// descriptor the port uses for another one while the device itself stays there.

// The descriptors of this process that are open on the device at `path` (/dev/pts/N).
std::set<int> DescriptorsOn(const std::string& path);

// A read error: the one descriptor on `path` that is not in `before` (the port's own, opened
// since `before` was taken) is swapped for one that cannot be read (/dev/null opened for
// writing only), so the port's next read fails with EBADF. False when there is not exactly one
// such descriptor.
bool MakeReadsFail(const std::string& path, const std::set<int>& before);

// A write error: while armed, the port's descriptor (found as for MakeReadsFail) is the device
// opened for reading only, so the port's writes fail with EBADF while its reads go on as before.
// Restore() (or the destructor) gives a port that is still open its own descriptor back.
class WriteFault {
 public:
  WriteFault(const std::string& path, const std::set<int>& before);
  ~WriteFault();
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;

  // Whether the port's descriptor was found and swapped.
  bool Armed() const { return saved_ >= 0; }
  void Restore();

 private:
  int port_ = -1;      // the port's descriptor number
  int readOnly_ = -1;  // the device, opened for reading only
  int saved_ = -1;     // a copy of the port's own descriptor while armed
};
