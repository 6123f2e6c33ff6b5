#pragma once

#include <QApplication>
#include <QString>
#include <exception>

// The application object: its title and icon, and the error box that every failure escaping
// an event ends in.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  const QString& Title() const { return title_; }

  // Shows a failure in the standard error box.
  void HandleException(const std::exception& failure);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QString title_;
};

TApplication* Application();
