#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

// Watches the X display from outside a program: when its top-level window is mapped, when
// every pixel of it has been painted, and asks it to close the way a window manager would.
//
// "Painted" is told by the root window's background: the root is filled with a colour no
// program here draws; a freshly mapped window without a background of its own still shows
// it, and once the program has drawn every pixel none of it is left. The pixels are read when
// the X server reports that the program drew into its window (the DAMAGE extension), not on a
// timer: reading a screen-sized window every millisecond kept the server from the program's
// own drawing, and more so the larger the window. For the same reason the bottom row is read
// first, the whole window only once that row is painted; and the moment a window counts as
// painted is when the server's answer came, before the pixels are looked at, whose count is the
// watcher's own work, larger for a larger window.
class XWindowWatch {
 public:
  using Clock = std::chrono::steady_clock;

  XWindowWatch();  // throws std::runtime_error without a display or the shared-memory extension
  ~XWindowWatch();
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;

  // Forgets the events of earlier programs.
  void Discard();
  // Waits until a top-level window of process `pid` is mapped; 0 when `timeout` passes first.
  Window WaitForMap(pid_t pid, std::chrono::milliseconds timeout);
  // Reads the window's pixels, and again after each drawing into it, until none shows the root
  // colour: the moment of the reading that showed none; nothing on timeout.
  std::optional<Clock::time_point> WaitForPainted(Window window, std::chrono::milliseconds timeout);
  // Sends WM_DELETE_WINDOW, as the close button of a window manager does.
  void RequestClose(Window window);

 private:
  // The moment of a reading of the window that showed no root colour, or nothing.
  std::optional<Clock::time_point> Painted(Window window);
  // Reads a part of the screen: the moment the server answered, if none of it shows the root.
  std::optional<Clock::time_point> ShownWithoutRoot(int left, int top, int width, int height);
  pid_t WindowPid(Window window);

  Display* display_ = nullptr;
  Window root_ = 0;
  Atom netWmPid_ = 0;
  Atom wmProtocols_ = 0;
  Atom wmDeleteWindow_ = 0;
  XShmSegmentInfo shm_{};
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  int damageEventBase_ = 0;
};
