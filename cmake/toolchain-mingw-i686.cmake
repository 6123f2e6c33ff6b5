# Cross-building bleconf.exe for 32-bit Windows with MinGW-w64.
set(BLECONF_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
