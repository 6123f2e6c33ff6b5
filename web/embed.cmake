# Turns the page's files into a C++ source that defines kWebFiles (web/web_files.h), so that the
# program serves them from itself, never from the disk. Run as
#   cmake -DOUTPUT=<file.cpp> -DSOURCE_DIR=<web> -P embed.cmake
# Each file is written as a byte array: any byte, however the file is encoded, comes back the same.
# Each: the file, the path it is served at, its media type (all are UTF-8 text).
set(files
  "index.html|/|text/html"
  "page.js|/page.js|text/javascript"
  "page.css|/page.css|text/css"
)
set(arrays "")
set(entries "")
set(index 0)
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  list(GET fields 2 type)
  file(READ "${SOURCE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes} '\\0'};\n")
  string(APPEND entries
    "    {\"${path}\", \"${type}; charset=utf-8\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Written by web/embed.cmake from the files in web/: do not edit.\n"
  "#include \"web/web_files.h\"\n\n"
  "namespace {\n${arrays}}  // namespace\n\n"
  "const WebFile kWebFiles[] = {\n${entries}};\n"
  "const std::size_t kWebFileCount = sizeof kWebFiles / sizeof kWebFiles[0];\n")
# Only a changed source is written again, so that an unchanged page compiles nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
