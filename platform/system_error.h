#pragma once

#include <string>
#include <system_error>

// The error code the last failed system call left in this thread: errno, or GetLastError on
// Windows (in the system category there).
std::error_code LastSystemError();

// The system's own words for an error code, as a code page 936 text for a message, followed by
// its number: "Read-only file system (errno 30)", or on Windows the FormatMessage text of a
// GetLastError code, "Access is denied (error 5)". No line break, no closing full stop.
std::string SystemErrorText(const std::error_code& error);
