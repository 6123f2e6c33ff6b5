# The Windows programs of this build, one path a line in windows/programs.txt, for
# scripts/package-windows.sh: bleconf.exe, and bleconf-cli.exe and bleconf-station.exe when the
# build has them.
set(programs "$<TARGET_FILE:bleconf>")
if(TARGET bleconf-cli)
  string(APPEND programs "\n$<TARGET_FILE:bleconf-cli>")
endif()
if(TARGET bleconf-station)
  string(APPEND programs "\n$<TARGET_FILE:bleconf-station>")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows/programs.txt CONTENT "${programs}\n")
