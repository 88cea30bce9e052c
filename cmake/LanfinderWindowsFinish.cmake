# Install-time part of LanfinderWindowsInstaller.cmake, run after everything is
# installed: each program and DLL loses its debug information, which is kept in
# LANFINDER_SYMBOLS_DIR/<path>.debug (linked by name and checksum) so that a crash
# report's module+offset still resolves; then the two programs are signed.
include(${CMAKE_CURRENT_LIST_DIR}/LanfinderSign.cmake)
set(_dir "${CMAKE_INSTALL_PREFIX}/${LANFINDER_FINISH_DIR}")
cmake_path(NORMAL_PATH _dir)
if(DEFINED ENV{DESTDIR})
  set(_dir "$ENV{DESTDIR}${_dir}")
endif()

if(LANFINDER_OBJCOPY)
  file(GLOB_RECURSE _binaries RELATIVE "${_dir}" "${_dir}/*.exe" "${_dir}/*.dll")
  foreach(_binary IN LISTS _binaries)
    set(_file "${_dir}/${_binary}")
    set(_debug "${LANFINDER_SYMBOLS_DIR}/${_binary}.debug")
    execute_process(COMMAND "${LANFINDER_OBJDUMP}" -h "${_file}"
                    OUTPUT_VARIABLE _sections ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    if(NOT _sections MATCHES " \\.debug_info ")
      continue()
    endif()
    get_filename_component(_folder "${_debug}" DIRECTORY)
    file(MAKE_DIRECTORY "${_folder}")
    execute_process(COMMAND "${LANFINDER_OBJCOPY}" --only-keep-debug "${_file}" "${_debug}"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${LANFINDER_OBJCOPY}" --strip-all
                            "--add-gnu-debuglink=${_debug}" "${_file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()

foreach(_program lanfinder.exe aloha.exe)
  lanfinder_sign("${_dir}/${_program}")
endforeach()
