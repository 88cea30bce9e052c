# Images made at build time from the one SVG artwork (share/icons/<app id>.svg):
#   lanfinder_artwork_png(OUT side)  a side x side PNG, for a build without Qt Svg;
#   lanfinder_program_icon(OUT)      a multi-size .ico for a Windows program file.
# rsvg-convert (Debian: librsvg2-bin) renders, icotool (Debian: icoutils) packs the
# icon. OUT is empty when a tool is missing; the build goes on without the image.
# LANFINDER_PROGRAM_ICON names a ready-made .ico instead, for a machine without them.
set(LANFINDER_ARTWORK_SVG ${PROJECT_SOURCE_DIR}/share/icons/${LANFINDER_APP_ID}.svg)
set(LANFINDER_PROGRAM_ICON "" CACHE FILEPATH
    "A ready .ico for the Windows program file; empty: made from the SVG with rsvg-convert and icotool")
find_program(LANFINDER_RSVG_CONVERT rsvg-convert)
find_program(LANFINDER_ICOTOOL icotool)

# The small sizes Explorer and the task bar ask for, and 256 for large views. The
# small ones go in as bitmaps, readable by every Windows; 256 as PNG (Vista and later).
set(_lanfinder_icon_sizes 16 20 24 32 40 48 64)

function(_lanfinder_render_png out side)
  set(_lanfinder_artwork_dir ${CMAKE_CURRENT_BINARY_DIR}/artwork)
  set(_png ${_lanfinder_artwork_dir}/${LANFINDER_APP_ID}-${side}.png)
  # One rule per size; a rule serves the targets of its own directory only.
  get_property(_done DIRECTORY PROPERTY _lanfinder_png_${side})
  if(NOT _done)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_lanfinder_artwork_dir}
      COMMAND ${LANFINDER_RSVG_CONVERT} -w ${side} -h ${side} -o ${_png} ${LANFINDER_ARTWORK_SVG}
      DEPENDS ${LANFINDER_ARTWORK_SVG}
      COMMENT "Rendering the artwork at ${side} x ${side}"
      VERBATIM)
    set_property(DIRECTORY PROPERTY _lanfinder_png_${side} ON)
  endif()
  set(${out} ${_png} PARENT_SCOPE)
endfunction()

function(lanfinder_artwork_png out side)
  set(${out} "" PARENT_SCOPE)
  if(NOT LANFINDER_RSVG_CONVERT)
    message(STATUS "rsvg-convert not found (Debian: librsvg2-bin): the window shows no picture")
    return()
  endif()
  _lanfinder_render_png(_png ${side})
  set(${out} ${_png} PARENT_SCOPE)
endfunction()

function(lanfinder_program_icon out)
  if(LANFINDER_PROGRAM_ICON)
    set(${out} ${LANFINDER_PROGRAM_ICON} PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
  if(NOT LANFINDER_RSVG_CONVERT OR NOT LANFINDER_ICOTOOL)
    message(STATUS "rsvg-convert or icotool not found (Debian: librsvg2-bin, icoutils): "
                   "the program file gets no icon; set LANFINDER_PROGRAM_ICON to a ready .ico")
    return()
  endif()
  set(_ico ${CMAKE_CURRENT_BINARY_DIR}/artwork/${LANFINDER_APP_ID}.ico)
  get_property(_done DIRECTORY PROPERTY _lanfinder_ico)
  if(NOT _done)
    set(_small)
    foreach(_side IN LISTS _lanfinder_icon_sizes)
      _lanfinder_render_png(_png ${_side})
      list(APPEND _small ${_png})
    endforeach()
    _lanfinder_render_png(_large 256)
    add_custom_command(OUTPUT ${_ico}
      COMMAND ${LANFINDER_ICOTOOL} --create --output=${_ico} ${_small} --raw=${_large}
      DEPENDS ${_small} ${_large}
      COMMENT "Packing the artwork into ${LANFINDER_APP_ID}.ico"
      VERBATIM)
    set_property(DIRECTORY PROPERTY _lanfinder_ico ON)
  endif()
  set(${out} ${_ico} PARENT_SCOPE)
endfunction()
