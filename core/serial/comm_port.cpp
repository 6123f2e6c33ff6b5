#include "serial/comm_port.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/serial_device.h"
#include "platform/system_error.h"
#include "serial/open_failure.h"

namespace {

// 该串口已经打开了
const std::string kAlreadyOpen = "\xb8\xc3\xb4\xae\xbf\xda\xd2\xd1\xbe\xad\xb4\xf2\xbf\xaa\xc1\xcb";
// 创建读数据线程失败
const std::string kReadThreadFailed =
    "\xb4\xb4\xbd\xa8\xb6\xc1\xca\xfd\xbe\xdd\xcf\xdf\xb3\xcc\xca\xa7\xb0\xdc";
// 创建写数据线程失败
const std::string kWriteThreadFailed =
    "\xb4\xb4\xbd\xa8\xd0\xb4\xca\xfd\xbe\xdd\xcf\xdf\xb3\xcc\xca\xa7\xb0\xdc";

}  // namespace

// The component as tasks posted to the window's thread see it. The destructor clears
// `owner`, so tasks still queued then are dropped instead of reaching a freed component.
// Touched only on the window's thread.
struct TCommPort::WindowSide {
  TCommPort* owner;
};

// One open connection: the device, the transmit queue and the two workers. Destroying it
// stops and joins both workers, drops unsent lines and releases the device.
struct TCommPort::Link {
  Link(const std::string& deviceFolder, PostToWindow post, std::shared_ptr<WindowSide> window,
       std::uint64_t number)
      : device(deviceFolder), post(std::move(post)), window(std::move(window)), number(number) {}
  ~Link();

  bool Queue(std::string bytes);
  void Receive();
  void Transmit();
  void Lose(std::error_code cause);
  void PostEvent(std::function<void(TCommPort&)> raise);
  void PostWhileCurrent(std::function<void(TCommPort&)> raise);

  SerialDevice device;
  const PostToWindow post;
  const std::shared_ptr<WindowSide> window;
  const std::uint64_t number;  // which of the component's connections this is

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;  // owned copies, oldest first
  bool stopping = false;          // StopComm has begun
  bool lost = false;              // a worker met a hang-up

  std::thread receiver;
  std::thread transmitter;
};

TCommPort::Link::~Link() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    queue.clear();
  }
  wake.notify_all();
  device.Stop();
  if (receiver.joinable()) receiver.join();
  if (transmitter.joinable()) transmitter.join();
  device.Close();
}

void TCommPort::Link::PostEvent(std::function<void(TCommPort&)> raise) {
  post([window = window, raise = std::move(raise)] {
    if (window->owner != nullptr) raise(*window->owner);
  });
}

// As PostEvent, but raised only while this connection is still the component's: news of a
// failure that reaches the window's thread after the operator closed (and perhaps opened
// again) concerns nothing open.
void TCommPort::Link::PostWhileCurrent(std::function<void(TCommPort&)> raise) {
  PostEvent([number = number, raise = std::move(raise)](TCommPort& port) {
    if (port.link_ && port.link_->number == number) raise(port);
  });
}

// False once the connection is lost: nothing more can be sent on it.
bool TCommPort::Link::Queue(std::string bytes) {
  {
    std::lock_guard lock(mutex);
    if (lost) return false;
    queue.push_back(std::move(bytes));
  }
  wake.notify_one();
  return true;
}

// Ends transmission and reports the loss once, whichever worker meets it first. `cause`: the
// system's error of a failed read, empty for a hang-up.
void TCommPort::Link::Lose(std::error_code cause) {
  {
    std::lock_guard lock(mutex);
    if (lost || stopping) return;
    lost = true;
    queue.clear();
  }
  wake.notify_all();
  PostWhileCurrent([cause](TCommPort& port) {
    port.lossCause_ = cause;
    if (port.OnRequestHangup) port.OnRequestHangup(port);
  });
}

// The receiving worker: one OnReceiveData per chunk, each with its own copy of the bytes
// followed by a NUL that the length does not count.
void TCommPort::Link::Receive() {
  char buffer[SerialDevice::kMaxChunk];
  for (;;) {
    std::size_t got = 0;
    const SerialStatus status = device.ReadChunk(buffer, sizeof buffer, got);
    if (got > 0) {
      PostEvent([bytes = std::string(buffer, got)](TCommPort& port) {
        if (port.OnReceiveData) {
          port.OnReceiveData(port, bytes.c_str(), static_cast<uint16_t>(bytes.size()));
        }
      });
    }
    if (status == SerialStatus::kOk) continue;
    if (status == SerialStatus::kReadError) Lose(LastSystemError());
    if (status == SerialStatus::kHangup) Lose({});
    return;
  }
}

// The transmitting worker: writes the queued copies one at a time, each completely. A line
// that cannot be written while the device is still there is reported and dropped, and the
// next one is tried.
void TCommPort::Link::Transmit() {
  for (;;) {
    std::string line;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return stopping || lost || !queue.empty(); });
      if (stopping || lost) return;
      line = std::move(queue.front());
      queue.pop_front();
    }
    const SerialStatus status = device.WriteAll(line.data(), line.size());
    if (status == SerialStatus::kStopped) return;
    if (status == SerialStatus::kHangup) {
      Lose({});
      return;
    }
    if (status == SerialStatus::kWriteError) {
      PostWhileCurrent([cause = LastSystemError()](TCommPort& port) {
        if (port.OnSendError) port.OnSendError(port, cause);
      });
    }
    bool ranEmpty = false;
    {
      std::lock_guard lock(mutex);
      ranEmpty = queue.empty() && !stopping;
    }
    if (ranEmpty) {
      PostEvent([](TCommPort& port) {
        if (port.OnSendDataEmpty) port.OnSendDataEmpty(port);
      });
    }
  }
}

TCommPort::TCommPort(PostToWindow post, std::string deviceFolder)
    : post_(std::move(post)),
      deviceFolder_(std::move(deviceFolder)),
      window_(std::make_shared<WindowSide>(WindowSide{this})) {}

TCommPort::~TCommPort() {
  StopComm();
  window_->owner = nullptr;
}

void TCommPort::StartComm() {
  if (link_) throw ERS232Error(kAlreadyOpen);
  // Every failure below destroys `link`, which leaves nothing open or running.
  auto link = std::make_unique<Link>(deviceFolder_, post_, window_, ++connections_);
  if (const SerialStatus status = link->device.Open(CommName); status != SerialStatus::kOk) {
    throw ERS232Error(
        OpenFailureText(status, link->device.DevicePath(CommName), link->device.LastError()));
  }
  try {
    link->receiver = std::thread(&Link::Receive, link.get());
  } catch (const std::system_error&) {
    throw ERS232Error(kReadThreadFailed);
  }
  try {
    link->transmitter = std::thread(&Link::Transmit, link.get());
  } catch (const std::system_error&) {
    throw ERS232Error(kWriteThreadFailed);
  }
  link_ = std::move(link);
  lossCause_.clear();
  link_->PostEvent([](TCommPort& port) {
    if (port.OnSendDataEmpty) port.OnSendDataEmpty(port);
  });
}

void TCommPort::StopComm() {
  link_.reset();
}

bool TCommPort::Connected() const {
  return link_ != nullptr;
}

bool TCommPort::WriteCommData(const char* data, uint16_t count) {
  if (count == 0 || !link_) return false;
  return link_->Queue(std::string(data, count));
}
