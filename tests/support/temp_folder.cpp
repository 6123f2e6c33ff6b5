/*
 * Makes and removes scratch folders and reads, writes and inspects files for tests. Paths stay
 * UTF-8 strings outside and pass through FsPath before std::filesystem or a stream sees them; only
 * the mode query hands the string straight to stat. Failures throw, except during the folder's
 * removal.
 */
#include "tests/support/temp_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("bleconf-test." + std::to_string(random()));
    // Creating is itself the test for a free name, so two processes drawing the same number cannot
    // both get the folder.
    if (fs::create_directory(candidate)) {  // false when the name is taken
      path_ = Utf8Path(candidate);
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  const fs::path path = FsPath(path_);
  // A folder without owner write and search rights cannot be emptied, so rights are restored
  // before removal, each subfolder's before the iterator steps into it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

std::vector<std::string> TempFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(path_)))
    names.push_back(Utf8Path(entry.path().filename()));
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  // A missing file throws, while an empty one gives an empty string.
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned ModeBits(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
  // Drops the file type: 0100644 becomes 0644.
  return info.st_mode & 07777;
}
