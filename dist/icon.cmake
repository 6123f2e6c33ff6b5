# The application's picture has one source, bleconf.svg; every image of it (the window's
# icon, the installed theme sizes) is rendered from it at build time by rsvg-convert
# (package librsvg2-bin).
set(BLECONF_ICON_SOURCE ${CMAKE_CURRENT_LIST_DIR}/bleconf.svg)

# bleconf_render_icon(SIZE OUTPUT): a rule that renders the icon as a SIZE x SIZE PNG
# (8 bits per channel with alpha) at OUTPUT.
function(bleconf_render_icon size output)
  find_program(BLECONF_RSVG_CONVERT rsvg-convert REQUIRED)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${BLECONF_RSVG_CONVERT} --width ${size} --height ${size} --format png
      --output ${output} ${BLECONF_ICON_SOURCE}
    DEPENDS ${BLECONF_ICON_SOURCE}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
endfunction()
