#include "platform/qt/window_image.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <cstddef>

#include "platform/memory_pages.h"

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
}

WindowImageReadier::~WindowImageReadier() {
  if (readier_.joinable()) readier_.join();
}
