#pragma once

#include <windows.h>

#include <string>

// The standard message dialog: modal to `owner`, captioned with `title`, no icon, one OK
// button; the text (LF breaks lines) wraps at half the screen width and the dialog grows with
// it, up to the screen's height, beyond which the text scrolls so that OK stays reachable.
void ShowMessageDialog(HWND owner, const std::string& title, const std::string& text);
