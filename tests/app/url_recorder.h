#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's browser: records every address the window asks to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened << url.toString(); }
};
