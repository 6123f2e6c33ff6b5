#pragma once

#include <QSize>
#include <thread>

class QWidget;

// The image a top-level window is drawn into, made ready while the window thread does other
// work.
//
// A window's first drawing writes every pixel of an image the size of the window, in memory the
// system hands out a page at a time at the first write. For a window that fills a large screen
// that is thousands of pages, and on a virtual machine each first write to a page costs some
// microseconds: tens of milliseconds before the window shows anything. Made at the window's
// size before the window is shown, the image has its pages readied on a thread of its own while
// the window thread lays the window out, and the first drawing finds them ready. Under X11 the X
// server, which shares the image, is also given it once then, so that it too has mapped the
// pages before the first drawing reaches it.
class WindowImageReadier {
 public:
  // Gives `window` (a top-level widget, not yet shown) its native window and an image of
  // `size`, and starts readying the image's pages. The window's next requests to the X server
  // wait until the server has read the image: best made once the window is built.
  WindowImageReadier(QWidget& window, QSize size);
  // Waits until the pages are ready: the window may be drawn from then on.
  ~WindowImageReadier();
  WindowImageReadier(const WindowImageReadier&) = delete;
  WindowImageReadier& operator=(const WindowImageReadier&) = delete;

 private:
  std::thread readier_;
};
