/*
 * Turns the first SIGINT or SIGTERM into a flag that InterruptRequested polls, while a second of
 * either ends the program.
 */
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::atomic<bool> gInterrupted{false};
const char* gNotice = "";

void OnInterrupt(int) {
  // write and sigaction may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  gInterrupted.store(true);
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, gNotice, std::strlen(gNotice));
  // The next one takes the default way: the program ends.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGINT, &fallback, nullptr);
  ::sigaction(SIGTERM, &fallback, nullptr);
  errno = saved;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Output() {}

void CatchInterrupt(const char* notice) {
  // Set before the handlers are installed, since OnInterrupt reads it; only the pointer is kept,
  // so the text must outlive them.
  gNotice = notice;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write to the report is never cut short
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() {
  return gInterrupted.load();
}
