# The resources of the Windows programs: one icon, a version resource and the application
# manifest, given to a program by bleconf_windows_resources().

# The icon: 16, 24, 48 and 256 pixels rendered from bleconf.svg, and the window's own
# 32 x 32 image (win32/bleconf.ico) as it is. The 256-pixel image is stored as PNG, the
# others as bitmaps (icotool, package icoutils).
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  enable_language(RC)
  find_program(BLECONF_ICOTOOL icotool REQUIRED)
  set(BLECONF_WINDOWS_ICON ${CMAKE_BINARY_DIR}/windows/bleconf.ico)
  set(images "")
  foreach(size 16 24 48 256)
    bleconf_render_icon(${size} ${CMAKE_BINARY_DIR}/windows/icon-${size}.png)
    list(APPEND images ${CMAKE_BINARY_DIR}/windows/icon-${size}.png)
  endforeach()
  set(window_icon ${PROJECT_SOURCE_DIR}/win32/bleconf.ico)
  add_custom_command(OUTPUT ${BLECONF_WINDOWS_ICON}
    COMMAND ${BLECONF_ICOTOOL} --extract --width=32 --height=32
      --output=${CMAKE_BINARY_DIR}/windows/icon-32.png ${window_icon}
    COMMAND ${BLECONF_ICOTOOL} --create --output=${BLECONF_WINDOWS_ICON}
      ${CMAKE_BINARY_DIR}/windows/icon-16.png ${CMAKE_BINARY_DIR}/windows/icon-24.png
      ${CMAKE_BINARY_DIR}/windows/icon-32.png ${CMAKE_BINARY_DIR}/windows/icon-48.png
      --raw=${CMAKE_BINARY_DIR}/windows/icon-256.png
    DEPENDS ${images} ${window_icon}
    COMMENT "Assembling the Windows icon"
    VERBATIM)
  add_custom_target(bleconf_windows_icon DEPENDS ${BLECONF_WINDOWS_ICON})
endif()

# bleconf_windows_resources(TARGET DESCRIPTION): gives the Windows program TARGET the icon,
# a version resource (file and product version: the project's version; DESCRIPTION as the
# file description) and the application manifest (dist/windows/bleconf.manifest.in). In a
# build for another system, and for a target that has them already, it does nothing.
function(bleconf_windows_resources target description)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    return()
  endif()
  get_target_property(given ${target} BLECONF_WINDOWS_RESOURCES)
  if(given)
    return()
  endif()
  set_target_properties(${target} PROPERTIES BLECONF_WINDOWS_RESOURCES ON)

  set(BLECONF_RC_TARGET ${target})
  set(BLECONF_RC_DESCRIPTION ${description})
  set(BLECONF_RC_ICON ${BLECONF_WINDOWS_ICON})
  set(BLECONF_RC_MANIFEST ${CMAKE_BINARY_DIR}/windows/${target}.manifest)
  set(BLECONF_RC_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(BLECONF_RC_VERSION4
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  configure_file(${PROJECT_SOURCE_DIR}/dist/windows/bleconf.manifest.in ${BLECONF_RC_MANIFEST}
    @ONLY)
  set(rc ${CMAKE_BINARY_DIR}/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/dist/windows/resources.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${BLECONF_WINDOWS_ICON};${BLECONF_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} bleconf_windows_icon)
endfunction()
