#pragma once

#include <string>

// The module's end of a pseudo terminal. The simulator keeps a descriptor of the slave open
// itself, so the master never reads a hang-up while no program has the port open, and sets the
// slave raw (no echo, no line editing) until a program sets it up its own way.
class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Opens a new pair. False with errno set on failure.
  bool OpenNew();
  // Takes over an inherited master. False with errno set when it is not one.
  bool Adopt(int masterFd);

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Closes both ends, as an unplugged adapter: the program on the slave sees a hang-up.
  void HangUp();

 private:
  bool OpenSlave();

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};
