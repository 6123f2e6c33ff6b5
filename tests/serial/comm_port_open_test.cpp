#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gmock/gmock.h>

#include "tests/serial/port_fixture.h"
#include "tests/serial/port_messages.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The name the system shows for a process, as the failure message gives it.
std::string ProgramName(pid_t pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name;
}

// Whether the slave is in exclusive mode, as a second program would find it.
bool ExclusiveModeSet(const std::string& slavePath) {
  const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EBUSY;  // not root: the mode itself keeps us out
  int exclusive = 0;
  const bool read = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  ::close(fd);
  return read && exclusive != 0;
}

TEST_F(PortTest, OpenSetsTheLineToRaw19200EightNoneOneWithoutFlowControl) {
  // Start from a line that is wrong in every respect the module cares about.
  termios line{};
  ASSERT_EQ(0, ::tcgetattr(module.Master(), &line));
  line.c_iflag |= IXON | IXOFF | INPCK | ICRNL | ISTRIP;
  line.c_oflag |= OPOST | ONLCR;
  line.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  line.c_cflag = (line.c_cflag & ~(CSIZE | CLOCAL | CREAD)) | CS7 | PARENB | CSTOPB | CRTSCTS;
  ::cfsetispeed(&line, B9600);
  ::cfsetospeed(&line, B9600);
  ASSERT_EQ(0, ::tcsetattr(module.Master(), TCSANOW, &line));

  port->StartComm();

  ASSERT_EQ(0, ::tcgetattr(module.Master(), &line));  // acts on the slave
  EXPECT_EQ(B19200, ::cfgetispeed(&line));
  EXPECT_EQ(B19200, ::cfgetospeed(&line));
  EXPECT_EQ(tcflag_t{CS8}, line.c_cflag & CSIZE);
  EXPECT_EQ(tcflag_t{0}, line.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_EQ(tcflag_t{CLOCAL | CREAD}, line.c_cflag & (CLOCAL | CREAD));
  EXPECT_EQ(tcflag_t{0}, line.c_iflag & (IXON | IXOFF | IXANY | INPCK | ICRNL | ISTRIP));
  EXPECT_EQ(tcflag_t{0}, line.c_oflag & OPOST);
  EXPECT_EQ(tcflag_t{0}, line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_EQ(1, line.c_cc[VMIN]);
  EXPECT_EQ(0, line.c_cc[VTIME]);
}

TEST_F(PortTest, OpenSucceedsAndOnlyOnce) {
  EXPECT_FALSE(port->Connected());
  EXPECT_EQ("", StartFailure(*port));
  EXPECT_TRUE(port->Connected());

  EXPECT_EQ(kAlreadyOpenText, StartFailure(*port));
  EXPECT_TRUE(port->Connected());
  // The refused second start left the open connection working.
  ASSERT_TRUE(port->WriteCommData("AT\r\n", 4));
  EXPECT_EQ("AT\r\n", module.Receive(4));
}

TEST_F(PortTest, NamesThatAreNotAnEntryOfTheDeviceFolderOpenNothing) {
  const struct {
    const char* label;
    std::string name;
  } cases[] = {
      {"missing device", "ttyNONE"},
      {"no entry selected", ""},
      {"refresh entry", kRefreshEntry},
      {"path out of the folder", "../../dev/ptmx"},
      {"path to the port itself", "../.." + module.SlavePath()},
      {"the folder itself", "."},
      {"the folder's parent", ".."},
      {"name cut short by a NUL", std::string(PtyModule::kPortName) + std::string("\0x", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    port->CommName = c.name;
    const std::string path = module.Folder() + c.name.substr(0, c.name.find('\0'));
    EXPECT_EQ(kOpenFailedText + "\n" + kNoSuchDeviceBefore + path + kNoSuchDeviceAfter,
              StartFailure(*port));
    EXPECT_FALSE(port->Connected());
  }
  // None of the failures left the real port held.
  port->CommName = PtyModule::kPortName;
  EXPECT_EQ("", StartFailure(*port));
}

TEST_F(PortTest, ARegularFileIsNoCommPort) {
  const std::string path = module.Folder() + "ttyFILE";
  std::ofstream(path) << "AT\r\n";
  port->CommName = "ttyFILE";
  EXPECT_EQ(kNotACommPortText, StartFailure(*port));
  EXPECT_FALSE(port->Connected());
  ::unlink(path.c_str());
}

// Runs as root in CI, where the terminal's exclusive mode alone keeps nobody out.
TEST_F(PortTest, ASecondOpenerFailsWhileTheFirstHoldsThePort) {
  port->StartComm();
  auto second = MakePort();
  // The holder is this very process.
  EXPECT_EQ(kOpenFailedText + "\n" + module.Folder() + PtyModule::kPortName + kHeldAfter + kColon +
                ProgramName(::getpid()) + kPidBefore + std::to_string(::getpid()) + kPidAfter + ".",
            StartFailure(*second));
  EXPECT_FALSE(second->Connected());
  EXPECT_TRUE(port->Connected());

  port->StopComm();
  EXPECT_EQ("", StartFailure(*second));
}

TEST_F(PortTest, APortLockedByAnotherProgramNamesThatProgram) {
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(module.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(1, ::read(ready[0], &ok, 1));
  ::close(ready[0]);
  ::close(ready[1]);

  const std::string failure = StartFailure(*port);
  const std::string holderName = ProgramName(holder);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(1, ok) << "the holder could not lock the port";

  // The module itself holds the slave too, so the test program may be named beside the holder.
  EXPECT_THAT(failure, StartsWith(kOpenFailedText + "\n" + module.Folder() + PtyModule::kPortName +
                                  kHeldAfter + kColon));
  EXPECT_THAT(failure, HasSubstr(holderName + kPidBefore + std::to_string(holder) + kPidAfter));
  EXPECT_THAT(failure, EndsWith("."));
  EXPECT_FALSE(port->Connected());
}

TEST_F(PortTest, ACharacterDeviceWithoutLineSettingsIsNoSerialDevice) {
  const std::string path = module.Folder() + "ttyNULL";
  ASSERT_EQ(0, ::symlink("/dev/null", path.c_str()));
  port->CommName = "ttyNULL";
  EXPECT_EQ(kOpenFailedText + "\n" + path + kNotSerialAfter, StartFailure(*port));
  EXPECT_FALSE(port->Connected());
  ::unlink(path.c_str());
}

TEST_F(PortTest, ExclusiveModeIsSetWhileOpenAndLiftedOnClose) {
  port->StartComm();
  EXPECT_TRUE(ExclusiveModeSet(module.SlavePath()));
  port->StopComm();
  EXPECT_FALSE(ExclusiveModeSet(module.SlavePath()));
}

// With room for the device's descriptor but none for the stop signal, the start fails after
// the device was opened and locked; it must be released again.
TEST_F(PortTest, AMissingStopSignalFailsTheStartAndReleasesTheDevice) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own memory checks need spare descriptors; starving the process of them
  // makes it report objects as invalid that are not.
  GTEST_SKIP() << "descriptor starvation blinds the address sanitizer's checks";
#endif
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  if (::fcntl(lowest + 1, F_GETFD) != -1) GTEST_SKIP() << "descriptors are not contiguous";

  rlimit saved{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest + 1);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &tight));
  const std::string failure = StartFailure(*port);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));

  EXPECT_EQ(kEventFailedText, failure);
  EXPECT_FALSE(port->Connected());
  EXPECT_EQ("", StartFailure(*port));
}

}  // namespace
