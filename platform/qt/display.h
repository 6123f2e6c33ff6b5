#pragma once

// Whether a Qt window can be shown: a platform plugin is named (QT_QPA_PLATFORM), or an X11 or
// Wayland display is set. Qt aborts with a long trace when none can be reached; a program asks
// first and says it in one line instead.
bool DisplayAvailable();
