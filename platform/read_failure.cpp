/*
 * Explains a failed read by what stands at the path, falling back to the system's error.
 */
#include <filesystem>

#include "platform/file_system.h"
#include "platform/system_error.h"

std::string ReadFailureTextUtf8(const std::string& path, const FileResult& failure) {
  // Takes status()'s error in place of an exception; both tests below are then false, so
  // failure.cause is reported.
  std::error_code unknown;
  const std::filesystem::file_status status = std::filesystem::status(
      std::filesystem::path(std::u8string(path.begin(), path.end())), unknown);
  if (std::filesystem::is_directory(status)) return "a folder";
  if (std::filesystem::is_other(status)) return "not a regular file (a FIFO, a device or a socket)";
  return SystemErrorTextUtf8(failure.cause);
}
