/*
 * Parses the address strictly, so a malformed one is not repaired.
 */
#include "platform/qt/open_url.h"

#include <QDesktopServices>
#include <QUrl>

void OpenUrl(const std::string& address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}
