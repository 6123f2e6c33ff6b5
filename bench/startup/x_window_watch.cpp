/*
 * Drives one X connection that finds a process's window, tells when its pixels have covered the
 * magenta root, and asks it to close. The constructor paints the root and sets up a shared-memory
 * segment the size of the screen, which later readings reuse. WaitForMap yields the window that
 * WaitForPainted and RequestClose take. Both waits consume the connection's single event queue and
 * drop whatever they are not looking for, so they must run one after the other, and Discard
 * belongs before the program starts, or its MapNotify may be lost.
 */
#include "bench/startup/x_window_watch.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace {

// Magenta: no program measured here paints it.
constexpr unsigned long kRootColour = 0xFF00FF;

// A window may vanish between the event that names it and a question about it.
int IgnoreErrors(Display*, XErrorEvent*) {
  // Xlib's default handler would end the process; returning lets the failed call report through
  // its result.
  return 0;
}

}  // namespace

XWindowWatch::XWindowWatch() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("no X display (run under xvfb-run)");
  if (!XShmQueryExtension(display_)) throw std::runtime_error("the X server lacks MIT-SHM");
  int damageErrorBase = 0;
  if (!XDamageQueryExtension(display_, &damageEventBase_, &damageErrorBase)) {
    throw std::runtime_error("the X server lacks DAMAGE");
  }
  // The handler is process-wide, so it also covers any other X connection.
  XSetErrorHandler(IgnoreErrors);
  const int screen = DefaultScreen(display_);
  root_ = RootWindow(display_, screen);
  screenWidth_ = DisplayWidth(display_, screen);
  screenHeight_ = DisplayHeight(display_, screen);
  if (DefaultDepth(display_, screen) != 24) throw std::runtime_error("use a 24-bit screen");
  netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
  wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);

  XSetWindowBackground(display_, root_, kRootColour);
  XClearWindow(display_, root_);
  XSelectInput(display_, root_, SubstructureNotifyMask);

  // Four bytes per pixel for the whole screen, so any rectangle clipped to it fits: 1280 by 1024
  // takes 5,242,880 bytes.
  shm_.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(screenWidth_) * screenHeight_ * 4, IPC_CREAT | 0600);
  if (shm_.shmid < 0) throw std::runtime_error("shmget failed");
  shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  shm_.readOnly = False;
  XShmAttach(display_, &shm_);
  // XShmAttach only queues a request; this round trip lets the server attach before the segment is
  // marked for removal.
  XSync(display_, False);
  shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
}

XWindowWatch::~XWindowWatch() {
  XShmDetach(display_, &shm_);
  XSync(display_, False);
  shmdt(shm_.shmaddr);
  XCloseDisplay(display_);
}

void XWindowWatch::Discard() {
  XSync(display_, True);
}

pid_t XWindowWatch::WindowPid(Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(display_, window, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    // Xlib returns format 32 items as unsigned long, even where that is 64 bits wide. Without the
    // property the result stays 0.
    pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

Window XWindowWatch::WaitForMap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The queue is emptied before polling, because events Xlib has already read no longer make the
    // socket readable.
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect &&
          WindowPid(event.xmap.window) == pid) {
        return event.xmap.window;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast truncates, so 0.9 ms left counts as 0 and ends the wait; poll never gets a negative
    // timeout, which would block without limit.
    if (left <= 0) return 0;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left));
  }
}

std::optional<XWindowWatch::Clock::time_point> XWindowWatch::ShownWithoutRoot(int left, int top,
                                                                              int width,
                                                                              int height) {
  XImage* image = XShmCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)), 24,
                                  ZPixmap, shm_.shmaddr, &shm_, width, height);
  std::optional<Clock::time_point> read;
  if (image && image->bits_per_pixel == 32 &&
      XShmGetImage(display_, root_, image, left, top, AllPlanes)) {
    read = Clock::now();  // what the pixels show was on the screen by now
    for (int y = 0; y < image->height && read; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) {
        // The mask drops the unused top byte: 0xFFFF00FF becomes 0xFF00FF and matches. One such
        // pixel ends both loops.
        if ((row[x] & 0xFFFFFF) == kRootColour) {
          read.reset();
          break;
        }
      }
    }
  }
  if (image) XDestroyImage(image);  // leaves the shared segment alone
  return read;
}

std::optional<XWindowWatch::Clock::time_point> XWindowWatch::Painted(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  if (attributes.map_state != IsViewable) return std::nullopt;
  int left = 0, top = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, root_, 0, 0, &left, &top, &child);
  // Only the part on the screen can be read.
  const int right = std::min(left + attributes.width, screenWidth_);
  const int bottom = std::min(top + attributes.height, screenHeight_);
  // Clamped only after the far edges are computed from the true origin: a window 800 wide at left
  // -50 gives right 750, then left 0, so 750 columns are read.
  left = std::max(left, 0);
  top = std::max(top, 0);
  // A window wholly off the screen never counts as painted, so WaitForPainted runs to its timeout.
  if (right <= left || bottom <= top) return std::nullopt;
  // The bottom row first: while it still shows the root, so does the window, and the server is
  // spared copying all of a large window only to say so.
  if (!ShownWithoutRoot(left, bottom - 1, right - left, 1)) return std::nullopt;
  return ShownWithoutRoot(left, top, right - left, bottom - top);
}

std::optional<XWindowWatch::Clock::time_point> XWindowWatch::WaitForPainted(
    Window window, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // This level reports only the change from no damage to some; without the subtraction in the
  // loop, later drawing would raise no event.
  const Damage damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
  std::optional<Clock::time_point> painted;
  bool timedOut = false;
  while (!painted && !timedOut) {
    // Emptied before the pixels are read, so that any drawing after the reading is reported.
    XDamageSubtract(display_, damage, None, None);
    painted = Painted(window);
    bool drawn = false;
    while (!painted && !drawn && !timedOut) {
      while (!drawn && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        drawn = event.type == damageEventBase_ + XDamageNotify;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timedOut = left <= 0;
      if (!drawn && !timedOut) {
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left));
      }
    }
  }
  XDamageDestroy(display_, damage);
  return painted;
}

void XWindowWatch::RequestClose(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(wmDeleteWindow_);
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask, the server delivers the message to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}
