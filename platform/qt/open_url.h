#pragma once

#include <string>

// Hands an address to the desktop's default handler (no shell is involved); the outcome is
// not examined.
void OpenUrl(const std::string& address);
