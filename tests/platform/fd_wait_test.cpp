// The wait on a descriptor, a stop signal and a deadline: what each outcome looks like, that a
// stop wins, that a signal does not end a wait early, and the pause that only a stop cuts short.
#include "platform/posix/fd_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A pipe whose read end is watched, and a stop eventfd, as the serial device has them.
class FdWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(stop_, 0);
  }
  void TearDown() override {
    for (int fd : {pipe_[0], pipe_[1], stop_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Send() { ASSERT_EQ(::write(pipe_[1], "x", 1), 1); }
  void RaiseStop() {
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  void CloseWriteEnd() {
    ::close(pipe_[1]);
    pipe_[1] = -1;
  }
  FdWake WaitToRead(milliseconds within) {
    return WaitForFd(pipe_[0], POLLIN, stop_, Clock::now() + within);
  }

  int pipe_[2] = {-1, -1};
  int stop_ = -1;
};

TEST_F(FdWaitTest, BytesWaitingAreReady) {
  Send();
  EXPECT_EQ(WaitToRead(milliseconds(0)), FdWake::kReady);
  EXPECT_EQ(WaitForFd(pipe_[0], POLLIN, stop_, std::nullopt), FdWake::kReady);
}

TEST_F(FdWaitTest, RoomToWriteIsReady) {
  EXPECT_EQ(WaitForFd(pipe_[1], POLLOUT, stop_, std::nullopt), FdWake::kReady);
}

TEST_F(FdWaitTest, TheStopWinsOverBytesWaiting) {
  Send();
  RaiseStop();
  EXPECT_EQ(WaitToRead(milliseconds(0)), FdWake::kStopped);
}

TEST_F(FdWaitTest, NothingBeforeTheDeadlineIsATimeoutNoEarlier) {
  const Clock::time_point deadline = Clock::now() + milliseconds(80);
  EXPECT_EQ(WaitForFd(pipe_[0], POLLIN, stop_, deadline), FdWake::kTimeout);
  EXPECT_GE(Clock::now(), deadline);
}

// The other side gone without a byte left: a hang-up, told apart from bytes (which come first)
// and from a descriptor that is not open at all.
TEST_F(FdWaitTest, AGoneOtherSideIsAHangupOnceItsBytesAreRead) {
  Send();
  CloseWriteEnd();
  EXPECT_EQ(WaitToRead(milliseconds(0)), FdWake::kReady);
  char byte = 0;
  ASSERT_EQ(::read(pipe_[0], &byte, 1), 1);
  EXPECT_EQ(WaitToRead(milliseconds(1000)), FdWake::kHangup);
}

TEST_F(FdWaitTest, ADescriptorThatIsNotOpenIsAnErrorWithItsCause) {
  const int closed = ::dup(pipe_[0]);
  ASSERT_GE(closed, 0);
  ::close(closed);
  errno = 0;
  EXPECT_EQ(WaitForFd(closed, POLLIN, stop_, Clock::now() + milliseconds(1000)), FdWake::kError);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FdWaitTest, AStopFromAnotherThreadEndsAWaitWithoutLimit) {
  auto waiting = std::async(std::launch::async,
                            [this] { return WaitForFd(pipe_[0], POLLIN, stop_, std::nullopt); });
  std::this_thread::sleep_for(milliseconds(30));
  RaiseStop();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), FdWake::kStopped);
}

// A signal handled while the wait runs (SA_RESTART does not restart poll) neither ends the wait
// as an error nor moves its deadline, with a deadline or without.
TEST_F(FdWaitTest, ASignalDoesNotEndTheWait) {
  struct sigaction handler {};
  struct sigaction previous {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);
  // Runs `wait` on a thread of its own and signals that thread three times meanwhile.
  const auto signalled = [](auto wait) {
    std::promise<pthread_t> started;
    auto waiting = std::async(std::launch::async, [&] {
      started.set_value(::pthread_self());
      return wait();
    });
    const pthread_t waiter = started.get_future().get();
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(milliseconds(40));
      ::pthread_kill(waiter, SIGUSR1);
    }
    return waiting;
  };

  const Clock::time_point deadline = Clock::now() + milliseconds(300);
  auto timed = signalled([&] { return WaitForFd(pipe_[0], POLLIN, stop_, deadline); });
  EXPECT_EQ(timed.get(), FdWake::kTimeout);
  EXPECT_GE(Clock::now(), deadline);

  auto unlimited = signalled([&] { return WaitForFd(pipe_[0], POLLIN, stop_, std::nullopt); });
  Send();
  EXPECT_EQ(unlimited.get(), FdWake::kReady);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(FdWaitTest, APauseLastsUntilItsDeadlineUnlessStopped) {
  const Clock::time_point deadline = Clock::now() + milliseconds(60);
  EXPECT_TRUE(PauseUnlessStopped(stop_, deadline));
  EXPECT_GE(Clock::now(), deadline);

  auto pausing = std::async(std::launch::async, [this] {
    return PauseUnlessStopped(stop_, Clock::now() + std::chrono::seconds(30));
  });
  std::this_thread::sleep_for(milliseconds(30));
  RaiseStop();
  ASSERT_EQ(pausing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(pausing.get());
}

}  // namespace
