# The hardening a Debian package is built with, as dpkg-buildflags gives it with
# every feature on: fortified functions, the stack protector, relocations made
# read-only and bound at start. On by default on Linux where dpkg-buildflags is
# found; sanitizer and fuzzing builds bring their own instrumentation instead.
find_program(LANFINDER_DPKG_BUILDFLAGS dpkg-buildflags)
set(_hardening_default OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND LANFINDER_DPKG_BUILDFLAGS
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(_hardening_default ON)
endif()
option(LANFINDER_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)"
       ${_hardening_default})
add_feature_info(Hardening LANFINDER_HARDENING "the hardening flags of a Debian package build")

if(LANFINDER_HARDENING)
  if(NOT LANFINDER_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "LANFINDER_HARDENING needs dpkg-buildflags (Debian package dpkg-dev)")
  endif()
  foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${LANFINDER_DPKG_BUILDFLAGS} --get ${_kind}
      OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    # Optimisation and debug information stay the build type's.
    list(FILTER _flags EXCLUDE REGEX "^(-O.*|-g.*|-f(file|debug|macro)-prefix-map=.*)$")
    set(_hardening_${_kind} ${_flags})
  endforeach()
  # Fortified functions need optimisation; an unoptimised build would warn in every file.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${_hardening_CPPFLAGS}>" ${_hardening_CXXFLAGS})
  add_link_options(${_hardening_LDFLAGS})
endif()
