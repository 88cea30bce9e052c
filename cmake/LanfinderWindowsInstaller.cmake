# The Windows installer, made by `cpack -G NSIS` in the build tree:
# lanfinder-<version>-win64.exe, a 64-bit installer that puts lanfinder.exe,
# aloha.exe, the DLLs they load and Qt's plugins in Program Files\Lanfinder, adds
# the Start-menu entry "Lanfinder" and an uninstaller (also in Apps & features).

# The Qt plugins the programs load at run time: the platform (the window system)
# and the native style. Pictures are PNG, which Qt Gui reads itself; UDP needs no
# TLS backend.
set(LANFINDER_QT_PLUGINS platforms/qwindows styles/qwindowsvistastyle)
foreach(_plugin IN LISTS LANFINDER_QT_PLUGINS)
  get_filename_component(_folder ${_plugin} DIRECTORY)
  set(_file "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${_plugin}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "Qt's plugin ${_plugin} is missing: ${_file}")
  endif()
  install(FILES "${_file}" DESTINATION "${CMAKE_INSTALL_BINDIR}/${_folder}")
  list(APPEND _plugin_files "${_file}")
endforeach()

# Where the DLLs lie: Qt's, and the compiler's runtime (libstdc++, libgcc_s,
# winpthread) beside the compiler.
set(_dll_dirs "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
if(MINGW)
  foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_found}" AND EXISTS "${_found}")
      get_filename_component(_dir "${_found}" REALPATH)
      get_filename_component(_dir "${_dir}" DIRECTORY)
      list(APPEND _dll_dirs "${_dir}")
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES _dll_dirs)

# Exactly the DLLs that the programs and the plugins import, found by reading
# their import tables (cmake/LanfinderWindowsDlls.cmake, run at install time).
set(_objdump "")
if(CMAKE_CROSSCOMPILING)
  set(_objdump "${CMAKE_OBJDUMP}")
endif()
install(CODE "
  set(LANFINDER_DLL_USERS [[$<TARGET_FILE:lanfinder>]] [[$<TARGET_FILE:aloha>]] ${_plugin_files})
  set(LANFINDER_DLL_DIRS [[${_dll_dirs}]])
  set(LANFINDER_DLL_OBJDUMP [[${_objdump}]])
  set(LANFINDER_DLL_DESTINATION [[${CMAKE_INSTALL_BINDIR}]])
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LanfinderWindowsDlls.cmake)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Lanfinder)
set(CPACK_PACKAGE_VENDOR "${LANFINDER_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${LANFINDER_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "lanfinder-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Lanfinder)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Lanfinder)
set(CPACK_STRIP_FILES ON)
# makensis makes a 32-bit installer unless told otherwise; it could not install a
# 64-bit program into the 64-bit Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "${LANFINDER_PRODUCT}")
set(CPACK_NSIS_DISPLAY_NAME "${LANFINDER_PRODUCT}")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY "${CMAKE_INSTALL_BINDIR}")
set(CPACK_PACKAGE_EXECUTABLES lanfinder Lanfinder)
set(CPACK_NSIS_INSTALLED_ICON_NAME lanfinder.exe)
get_property(_icon GLOBAL PROPERTY LANFINDER_PROGRAM_ICON_FILE)
if(_icon)
  set(CPACK_NSIS_MUI_ICON "${_icon}")
  set(CPACK_NSIS_MUI_UNIICON "${_icon}")
endif()
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
include(CPack)
