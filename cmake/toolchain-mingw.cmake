# Cross-building bleconf.exe for Windows with MinGW-w64 (posix thread model, so that
# std::thread works), linked statically: the executable needs no MinGW DLL beside it.
# Included by toolchain-mingw-<arch>.cmake, which sets BLECONF_MINGW_ARCH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${BLECONF_MINGW_ARCH})

set(BLECONF_MINGW_TRIPLET ${BLECONF_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${BLECONF_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BLECONF_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BLECONF_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BLECONF_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
