/*
 * Converts both ways through UTF-8, passing lengths along so that a NUL inside the text does not
 * end it here.
 */
#include "platform/qt/qt_text.h"

#include "platform/codepage.h"

QString ToQString(std::string_view cp936) {
  const std::string utf8 = Cp936ToUtf8(cp936);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToCp936(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}
