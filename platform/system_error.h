#pragma once

#include <string>
#include <system_error>

// The error code the last failed system call left in this thread: errno, or GetLastError on
// Windows (in the system category there).
std::error_code LastSystemError();

// The system's own words for an error code, followed by its number: "Read-only file system
// (errno 30)", or on Windows the FormatMessage text of a GetLastError code, "Access is denied
// (error 5)". No line break, no closing full stop. Every message that gives the system's
// reason gives it this way.
// SystemErrorText: as a code page 936 text, for the window's messages and logs.
std::string SystemErrorText(const std::error_code& error);
// SystemErrorTextUtf8: the same words in UTF-8, for bleconf-cli's output and its files.
std::string SystemErrorTextUtf8(const std::error_code& error);
