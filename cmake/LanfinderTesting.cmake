# Test registration. Networked tests never touch the machine's own interfaces:
# ctest starts them through scripts/netlab, which exits 77 (reported as skipped)
# where network namespaces are not available.
set(LANFINDER_NETLAB ${PROJECT_SOURCE_DIR}/scripts/netlab)

# Under wine, QtTest's report reaches ctest through a file (see LanfinderWine.cmake).
set(LANFINDER_TEST_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  list(APPEND LANFINDER_TEST_ENVIRONMENT LANFINDER_WINE_TEST_REPORT=1)
  # Named before the lab starts, so the lab gives wine programs a view of the
  # prefix, and a wineserver, of its own (scripts/netlab).
  if(LANFINDER_WINEPREFIX)
    list(APPEND LANFINDER_TEST_ENVIRONMENT WINEPREFIX=${LANFINDER_WINEPREFIX})
  endif()
endif()

function(lanfinder_add_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${LANFINDER_TEST_ENVIRONMENT}")
endfunction()

# lanfinder_add_lab_test(NAME target [HOST NAME] [args...]) runs the target inside a
# fresh lab; with HOST, as a lab host of that computer name.
function(lanfinder_add_lab_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 _lab "" "HOST" "")
  # ctest puts the emulator (wine) in front of a target only when the target comes
  # first; here the lab does, so the emulator is named explicitly.
  set(_run $<TARGET_FILE:${target}>)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(_run ${CMAKE_CROSSCOMPILING_EMULATOR} ${_run})
  endif()
  if(_lab_HOST)
    set(_run ${LANFINDER_NETLAB} host ${_lab_HOST} -- ${_run})
  endif()
  add_test(NAME ${name} COMMAND ${LANFINDER_NETLAB} -- ${_run} ${_lab_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${LANFINDER_TEST_ENVIRONMENT};LANFINDER_SOURCE_DIR=${PROJECT_SOURCE_DIR};LANFINDER_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    SKIP_RETURN_CODE 77 LABELS lab)
endfunction()

# lanfinder_skip_test(NAME REASON) stands in for a test that can't run on the target
# system: ctest lists it as skipped, with the reason in its output.
function(lanfinder_skip_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED on ${CMAKE_SYSTEM_NAME}: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED on ")
endfunction()
