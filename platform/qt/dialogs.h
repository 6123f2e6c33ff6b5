#pragma once

#include <QString>
#include <string>

class QWidget;

// The error box's text: the message, with a full stop added when its last character sorts
// after '.' (compared as a byte; for a double-byte character, its lead byte).
std::string ErrorBoxText(const std::string& cp936Message);

// The standard error box: modal, error icon, one OK button, the application title as caption.
void ShowErrorBox(QWidget* owner, const QString& title, const std::string& cp936Message);

// The message dialog: modal, no icon, one OK button, the application title as caption; the
// text wraps at half the screen width, and a text taller than the screen scrolls so that OK
// stays reachable.
void ShowMessageDialog(QWidget* owner, const QString& title, const std::string& cp936Text);
