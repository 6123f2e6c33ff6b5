/*
 * Plays the device end of a serial port on a pseudo terminal. A thread cuts the incoming bytes
 * into CR LF lines and shares them, with the answer function, with the test thread under mutex_.
 * The destructor wakes that thread through a pipe and joins it before closing the descriptors it
 * polls.
 */
#include "module_on_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <stdexcept>

ModuleOnPty::ModuleOnPty(const std::string& deviceFolder, const std::string& portName) {
  int slave = -1;
  char slaveName[256] = {};
  if (openpty(&master_, &slave, slaveName, nullptr, nullptr) != 0) {
    throw std::runtime_error("no pseudo terminal");
  }
  // Raw mode keeps the terminal from echoing or translating bytes, so CR LF arrives as it was
  // sent.
  termios raw{};
  tcgetattr(master_, &raw);
  cfmakeraw(&raw);
  tcsetattr(master_, TCSANOW, &raw);
  close(slave);  // the port opens it by name
  std::filesystem::create_symlink(slaveName, std::filesystem::path(deviceFolder) / portName);
  if (pipe(stopPipe_) != 0) throw std::runtime_error("no pipe");
  recorder_ = std::thread([this] { Record(); });
}

ModuleOnPty::~ModuleOnPty() {
  (void)!write(stopPipe_[1], "x", 1);
  recorder_.join();
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  close(master_);
}

void ModuleOnPty::AnswerWith(std::function<std::string(const std::string&)> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void ModuleOnPty::Send(const std::string& bytes) {
  (void)!write(master_, bytes.data(), bytes.size());
}

std::vector<ModuleOnPty::Line> ModuleOnPty::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<ModuleOnPty::Line> ModuleOnPty::WaitForLines(size_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Lines().size() < count && Clock::now() < deadline) QTest::qWait(10);
  return Lines();
}

void ModuleOnPty::Record() {
  pollfd watched[] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  while (poll(watched, 2, -1) >= 0) {
    if (watched[1].revents) return;
    if (watched[0].revents & POLLHUP) {  // no opener on the slave side yet, or it closed
      usleep(2000);
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) continue;
    const auto now = Clock::now();
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      partial_.append(buffer, static_cast<size_t>(got));
      size_t end;
      // One read may hold several lines or part of one: "A\r\nB" records "A\r\n" and leaves "B" in
      // partial_ for the next read.
      while ((end = partial_.find("\r\n")) != std::string::npos) {
        lines_.push_back({partial_.substr(0, end + 2), now});
        // Runs with mutex_ held, so the function must not call Lines() or AnswerWith(), which
        // would lock it again.
        if (answer_) reply += answer_(lines_.back().bytes);
        partial_.erase(0, end + 2);
      }
    }
    if (!reply.empty()) Send(reply);
  }
}
