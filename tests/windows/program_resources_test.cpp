/*
 * Checks what the build put into each executable by reading the files as data, so no tested
 * program is run. The tests loop over the same program list and name the current one in their
 * failure traces. Version data comes through the version API into a buffer the test owns. The
 * manifest and icon come through a module handle that must stay open while resources are looked
 * up, and each resource is copied out as a string. Expected values come from macros of the build
 * and from the window's own .ico file.
 */
#include <windows.h>
// windows.h first
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// The resources of the built Windows programs, read from their files: the version resource,
// the application manifest and the icon.

namespace {

struct Program {
  const char* path;
  // Also the text that the version resource must give as OriginalFilename.
  const char* fileName;
};

std::vector<Program> Programs() {
  // The second program is checked only in builds that define its path.
  std::vector<Program> programs{{BLECONF_EXE, "bleconf.exe"}};
#ifdef BLECONF_CLI_EXE
  programs.push_back({BLECONF_CLI_EXE, "bleconf-cli.exe"});
#endif
  return programs;
}

// A program's file loaded for reading its resources only.
class ResourceFile {
 public:
  // Loaded as data, the file runs no code and its imports are not resolved. A failed load leaves a
  // null handle, with which FindResourceA would search the test's own executable, so tests check
  // get() before they call Bytes.
  explicit ResourceFile(const char* path)
      : module_(LoadLibraryExA(path, nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // A copy would free the same module a second time.
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;
  HMODULE get() const { return module_; }

  // The bytes of one resource; empty when there is none.
  std::string Bytes(LPCSTR type, LPCSTR name) const {
    const HRSRC found = FindResourceA(module_, name, type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    // The locked bytes belong to the module; the copy stays valid after FreeLibrary.
    return data == nullptr ? std::string() : std::string(data, SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  // The enumeration passes its caller's value through untouched: here the address of an int, which
  // must live until the enumeration returns.
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Looks in this one language and code page block only, so strings stored under another block come
// back empty, like a missing key.
std::string StringValue(std::vector<char>& info, const char* key) {
  char* value = nullptr;
  UINT length = 0;
  const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
      length == 0) {
    return {};
  }
  // The value points into info, and its length may include the closing NUL; strnlen drops that and
  // never reads past the length.
  return std::string(value, strnlen(value, length));
}

TEST(ProgramResources, VersionResourceNamesTheProjectsVersionAndTheProgram) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.fileName);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(program.path, &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first. Version 2.5.1 gives high 0x00020005 and low 0x00010000,
    // the fourth part of the version being 0.
    const DWORD high = MAKELONG(BLECONF_VERSION_MINOR, BLECONF_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, BLECONF_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(StringValue(info, "FileVersion"), BLECONF_VERSION);
    EXPECT_EQ(StringValue(info, "ProductVersion"), BLECONF_VERSION);
    EXPECT_EQ(StringValue(info, "ProductName"), "bleconf");
    EXPECT_EQ(StringValue(info, "OriginalFilename"), program.fileName);
    EXPECT_NE(StringValue(info, "FileDescription"), "");
    EXPECT_NE(StringValue(info, "LegalCopyright").find("bleconf developers"), std::string::npos);
  }
}

TEST(ProgramResources, OneManifestWithCommonControls6AsInvokerNotDpiAwareNoUtf8) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.fileName);
    const ResourceFile file(program.path);
    ASSERT_NE(file.get(), nullptr) << "error " << GetLastError();
    int manifests = 0;
    EnumResourceNamesA(file.get(), MAKEINTRESOURCEA(24), CountName,
                       reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1);  // a second one (a tool chain's default) would be ignored
    // Number 1 is the manifest Windows applies when it starts an executable.
    const std::string manifest = file.Bytes(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
    ASSERT_NE(manifest, "");
    for (const char* wanted :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
          ">false</dpiAware>", ">unaware</dpiAwareness>"}) {
      std::string squeezed;  // attributes may be spread over lines
      for (std::size_t i = 0; i < manifest.size(); ++i) {
        const bool blank = manifest[i] == ' ' || manifest[i] == '\n' || manifest[i] == '\r';
        // A run of blanks shrinks to one space: a CR, an LF and four spaces between two attributes
        // leave just the space made from the CR. The wanted texts can then be written with single
        // spaces.
        if (blank && !squeezed.empty() && squeezed.back() == ' ') continue;
        squeezed += blank ? ' ' : manifest[i];
      }
      EXPECT_NE(squeezed.find(wanted), std::string::npos) << wanted;
    }
    // The tag is left open so that it is found with or without attributes.
    EXPECT_EQ(manifest.find("<activeCodePage"), std::string::npos);  // UTF-8 stays off
  }
}

#pragma pack(push, 2)
// Two-byte packing keeps this at 14 bytes as stored in the resource; default alignment would pad
// it to 16 and shift each entry after the first.
struct GroupEntry {  // an image of an icon group (RT_GROUP_ICON)
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
// The .ico form ends in a file offset where the group form has a resource id, which makes it 16
// bytes.
struct FileEntry {  // an image of an .ico file
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes, offset;
};
#pragma pack(pop)

// The header and colour pixels of the 32 x 32 image of an .ico file (its transparency mask
// left out: icon tools compute it from the alpha channel each in their way).
std::string Pixels32(const std::string& image) {
  // 40 bytes of header and 4096 of pixels, four bytes each; a shorter image is returned whole.
  return image.substr(0, sizeof(BITMAPINFOHEADER) + 32 * 32 * 4);
}

TEST(ProgramResources, IconHasTheFiveSizesAndTheWindowsOwn32x32Image) {
  std::ifstream icoFile(WINDOW_ICON_FILE, std::ios::binary);
  const std::string ico((std::istreambuf_iterator<char>(icoFile)), {});
  ASSERT_GT(ico.size(), 6 + sizeof(FileEntry));
  FileEntry windowIcon;
  // Entries follow a 6-byte header. Only the first is read, so the .ico file must list its 32 x 32
  // image first.
  std::memcpy(&windowIcon, ico.data() + 6, sizeof windowIcon);
  ASSERT_EQ(windowIcon.width, 32);
  const std::string windowPixels = Pixels32(ico.substr(windowIcon.offset, windowIcon.bytes));

  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.fileName);
    const ResourceFile file(program.path);
    ASSERT_NE(file.get(), nullptr);
    // The first icon group, the one the shell shows and the window loads, is number 1.
    const std::string group = file.Bytes(MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(1));
    ASSERT_GE(group.size(), 6u);
    WORD count = 0;
    std::memcpy(&count, group.data() + 4, sizeof count);
    // Five images make 6 + 5 * 14 = 76 bytes. The exact match also keeps the copies below inside
    // the group.
    ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
      GroupEntry entry;
      std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
      // The field is one byte, so 256 is stored as 0.
      const int width = entry.width == 0 ? 256 : entry.width;
      EXPECT_EQ(width, entry.height == 0 ? 256 : entry.height);
      EXPECT_EQ(entry.bitCount, 32);
      sizes.insert(width);
      // The group only describes its images; the pixels are a resource of their own under the
      // entry's id.
      const std::string image = file.Bytes(MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(entry.id));
      EXPECT_EQ(image.size(), entry.bytes);
      if (width == 32) {
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both binary images on a failure.
        EXPECT_TRUE(Pixels32(image) == windowPixels) << "not the window's image";
      }
      if (width == 256) {
        // The PNG signature has its letters after a first byte that is not text.
        EXPECT_EQ(image.substr(1, 3), "PNG");
      }
    }
    // The set makes the order of the images in the group irrelevant.
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
  }
}

}  // namespace
