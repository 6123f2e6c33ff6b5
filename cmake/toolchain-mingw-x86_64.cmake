# Cross-building bleconf.exe for 64-bit Windows with MinGW-w64.
set(BLECONF_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
