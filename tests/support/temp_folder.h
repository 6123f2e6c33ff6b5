#pragma once

#include <string>
#include <vector>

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

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
unsigned ModeBits(const std::string& path);
