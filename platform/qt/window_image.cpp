#include "platform/qt/window_image.h"

#include <xcb/xcb.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <cstddef>

#include "platform/memory_pages.h"

namespace {

// Under X11 the image is memory shared with the X server, which maps each page for itself only
// when it first reads it: for a screen-sized image, thousands of pages again, on the server's
// side, and the first drawing would wait for them. Here the server is given the image once
// before anything is drawn, into the copy of the window it keeps for scrolling, moved by the
// window's whole height so that nothing is copied on: the server reads every page while the
// window thread builds the window, and the drawing that follows finds them mapped. What the
// server got is never shown: the first drawing covers the whole window and is sent afresh.
void LetTheDisplayServerMapTheImage(QBackingStore& store, QSize size) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const QRegion whole(QRect(QPoint(0, 0), size));
  store.beginPaint(whole);  // the whole image counts as new to the server
  store.endPaint();
  store.scroll(whole, 0, size.height());
  xcb_flush(connection);  // sent now, not at the window's next request
}

}  // namespace

WindowImageReadier::WindowImageReadier(QWidget& window, QSize size) {
  window.winId();  // the native window, and with it the store of the window's image
  QBackingStore* store = window.backingStore();
  if (store == nullptr) return;
  // The store keeps an image of this size until the window's size changes: the first drawing
  // at this size is into this image.
  store->resize(size);
  auto* image = dynamic_cast<QImage*>(store->paintDevice());
  if (image == nullptr || image->isNull()) return;
  unsigned char* bytes = image->bits();
  const auto count = static_cast<std::size_t>(image->sizeInBytes());
  readier_ = std::thread([bytes, count] { ReadyPages(bytes, count); });
  LetTheDisplayServerMapTheImage(*store, size);
}

WindowImageReadier::~WindowImageReadier() {
  if (readier_.joinable()) readier_.join();
}
