#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

// The application object: its title, and the error box that every failure escaping a
// handler ends in.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // The executable's file name cut at its first '.', every character after the first in
  // lower case.
  const QString& Title() const { return title_; }

  // Shows a failure that escaped a handler in the standard error box.
  void HandleException(const std::exception& failure);

  // Runs one handler; a failure it raises is shown in the error box and the rest of the
  // handler is skipped.
  void RunHandler(const std::function<void()>& handler);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QString title_;
};

TApplication* Application();

// The title rule on a file name (tested on its own).
QString ApplicationTitleFor(const QString& executableFileName);
