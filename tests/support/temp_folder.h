#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Paths here are UTF-8 on every system, as the platform layer takes them.

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes out of scope (read-only entries included).
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names of the folder's entries, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// The UTF-8 path as a std::filesystem path, and back: on Windows a narrow std::string given to
// std::filesystem or to a file stream is not read as UTF-8 (a file stream takes it in the ANSI
// code page).
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
unsigned ModeBits(const std::string& path);
