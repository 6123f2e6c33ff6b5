#pragma once

#include <QString>
#include <string>

class QWidget;

// The standard error box: modal, error icon, one OK button, the application title as caption.
void ShowErrorBox(QWidget* owner, const QString& title, const std::string& cp936Text);

// The message dialog (its text breaks lines at LF): modal, no icon, one OK button, the application
// title as caption; the text wraps at half the screen width, and a text taller than the screen
// scrolls so that OK stays reachable.
void ShowMessageDialog(QWidget* owner, const QString& title, const std::string& cp936Text);
