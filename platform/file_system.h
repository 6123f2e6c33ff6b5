#pragma once

#include <optional>
#include <string>

// Whole-file access for the profile files, and where the running executable lives.

// The full path of the running executable (never the working directory).
std::string ExecutablePath();
// The folder of the running executable, ending with the path separator.
std::string GetAppPath();
// The per-user folder for the settings file, ending with the path separator
// (%APPDATA%\bleconf\ on Windows); it may not exist yet. Empty when the system names none.
std::string PerUserConfigFolder();
// True when an entry exists at the path and it is not a folder.
bool FileExists(const std::string& path);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// Replaces the file's contents all at once: a temporary file in the same folder, flushed to
// disk, then renamed over the file. Returns false (leaving the old file as it was, and no temporary
// file) when the file or its folder may not be written or any step fails. An entry whose mode
// grants writing to nobody counts as read-only, for root too. The old file's permission bits stay.
bool ReplaceFileBytes(const std::string& path, const std::string& bytes);
