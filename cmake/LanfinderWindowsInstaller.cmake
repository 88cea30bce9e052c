# The Windows installers. `cpack -G NSIS` in the build tree makes
# lanfinder-<version>-win64.exe, a 64-bit installer that puts lanfinder.exe,
# aloha.exe, the DLLs they load and Qt's plugins in Program Files\Lanfinder, adds
# the Start-menu entry "Lanfinder", the firewall rule and an uninstaller (also in
# Apps & features). The target `msi` makes lanfinder-<version>-win64.msi with the
# same files, entry and rule, for deployment (cmake/LanfinderMsi.cmake). Installed
# binaries are stripped; their debug information stays in <build>/symbols.

# The Qt plugins the programs load at run time: the platform (the window system)
# and the native style, which Qt 6.7 renamed. Pictures are PNG, which Qt Gui reads
# itself; UDP needs no TLS backend.
set(_qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
set(_style "")
foreach(_candidate qmodernwindowsstyle qwindowsvistastyle)
  if(EXISTS "${_qt_plugins}/styles/${_candidate}${CMAKE_SHARED_LIBRARY_SUFFIX}")
    set(_style styles/${_candidate})
    break()
  endif()
endforeach()
if(NOT _style)
  message(FATAL_ERROR "Qt's native Windows style plugin (qmodernwindowsstyle or "
                      "qwindowsvistastyle) is missing from ${_qt_plugins}/styles")
endif()
set(LANFINDER_QT_PLUGINS platforms/qwindows ${_style})
foreach(_plugin IN LISTS LANFINDER_QT_PLUGINS)
  get_filename_component(_folder ${_plugin} DIRECTORY)
  set(_file "${_qt_plugins}/${_plugin}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "Qt's plugin ${_plugin} is missing: ${_file}")
  endif()
  install(FILES "${_file}" DESTINATION "${CMAKE_INSTALL_BINDIR}/${_folder}")
  list(APPEND _plugin_files "${_file}")
endforeach()

# An MSVC build needs the Visual C++ runtime beside the programs; a mingw build's
# runtime DLLs are found by their import tables below.
if(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION "${CMAKE_INSTALL_BINDIR}")
  set(CMAKE_INSTALL_UCRT_LIBRARIES ON)
  include(InstallRequiredSystemLibraries)
endif()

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

# Signing: a PKCS#12 certificate (.pfx/.p12) that the builder names in the cache
# variable or, when that is empty, the environment variable of the same name; its
# password comes from LANFINDER_SIGNING_PASSWORD in the environment at packaging
# time, never from the cache.
set(LANFINDER_SIGNING_CERTIFICATE "" CACHE FILEPATH
    "PKCS#12 file to sign the programs and installers with; empty: the environment's LANFINDER_SIGNING_CERTIFICATE, else unsigned")
set(_certificate "${LANFINDER_SIGNING_CERTIFICATE}")
if(NOT _certificate)
  set(_certificate "$ENV{LANFINDER_SIGNING_CERTIFICATE}")
endif()
find_program(LANFINDER_OSSLSIGNCODE osslsigncode)
set(_sign "")
if(_certificate)
  if(NOT LANFINDER_OSSLSIGNCODE)
    message(FATAL_ERROR "a signing certificate is named, but osslsigncode is not installed")
  endif()
  if(NOT EXISTS "${_certificate}")
    message(FATAL_ERROR "no signing certificate at ${_certificate}")
  endif()
  set(_sign "${LANFINDER_OSSLSIGNCODE};${_certificate}")
  message(STATUS "Programs and installers are signed with ${_certificate}")
else()
  message(STATUS "Unsigned build: set LANFINDER_SIGNING_CERTIFICATE to sign the programs and installers")
endif()
set(_finish_settings "
  set(LANFINDER_FINISH_DIR [[${CMAKE_INSTALL_BINDIR}]])
  set(LANFINDER_SYMBOLS_DIR [[${CMAKE_BINARY_DIR}/symbols]])
  set(LANFINDER_OBJCOPY [[$<$<BOOL:${MINGW}>:${CMAKE_OBJCOPY}>]])
  set(LANFINDER_OBJDUMP [[${CMAKE_OBJDUMP}]])
  set(LANFINDER_SIGN [[${_sign}]])
  set(LANFINDER_SIGN_NAME [[${LANFINDER_PRODUCT}]])
")
# Last of the install steps: strip and sign what was installed.
install(CODE "${_finish_settings}")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LanfinderWindowsFinish.cmake)

set(CPACK_GENERATOR NSIS)
# The commands below reach makensis as they are written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME Lanfinder)
set(CPACK_PACKAGE_VENDOR "${LANFINDER_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${LANFINDER_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME "lanfinder-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Lanfinder)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Lanfinder)
# The finishing step strips, keeping the debug information; CPack's own strip would not.
set(CPACK_STRIP_FILES OFF)
# No licence page: the product has no licence text to show.
set(CPACK_NSIS_LICENSE_PAGE "; no licence page")
# makensis makes a 32-bit installer unless told otherwise; it could not install a
# 64-bit program into the 64-bit Program Files. The setup file carries the same
# version record as the programs.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
VIProductVersion ${PROJECT_VERSION}
VIFileVersion ${PROJECT_VERSION}
VIAddVersionKey /LANG=1033 CompanyName \"${LANFINDER_COMPANY}\"
VIAddVersionKey /LANG=1033 ProductName \"${LANFINDER_PRODUCT}\"
VIAddVersionKey /LANG=1033 FileDescription \"${LANFINDER_PRODUCT} Setup\"
VIAddVersionKey /LANG=1033 FileVersion ${PROJECT_VERSION}
VIAddVersionKey /LANG=1033 ProductVersion ${PROJECT_VERSION}
VIAddVersionKey /LANG=1033 LegalCopyright \"${LANFINDER_COMPANY}\"")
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

# The firewall rule: servers answer with broadcasts, which Windows' firewall drops
# for a program without an inbound rule. One name for both programs' rules, so that
# one delete clears both and a reinstall never doubles them. Public networks are
# left out: a program there should not hear every stranger's broadcasts.
set(LANFINDER_FIREWALL_RULE "${LANFINDER_PRODUCT}")
set(_netsh "nsExec::Exec '\"$SYSDIR\\netsh.exe\" advfirewall firewall")
set(_rule "dir=in action=allow protocol=UDP profile=domain,private enable=yes")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  ${_netsh} delete rule name=\"${LANFINDER_FIREWALL_RULE}\"'
  Pop $0
  ${_netsh} add rule name=\"${LANFINDER_FIREWALL_RULE}\" ${_rule} program=\"$INSTDIR\\lanfinder.exe\"'
  Pop $0
  ${_netsh} add rule name=\"${LANFINDER_FIREWALL_RULE}\" ${_rule} program=\"$INSTDIR\\aloha.exe\"'
  Pop $1
  StrCmp \"$0$1\" \"00\" +2
    DetailPrint \"The firewall rule could not be added: the scan may hear no server.\"
")
# The vendor's key goes too when nothing else of the vendor's is in it.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  ${_netsh} delete rule name=\"${LANFINDER_FIREWALL_RULE}\"'
  Pop $0
  DeleteRegKey SHCTX \"Software\\${LANFINDER_COMPANY}\\Lanfinder\"
  DeleteRegKey /ifempty SHCTX \"Software\\${LANFINDER_COMPANY}\"
")
if(_sign)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/LanfinderSignPackage.cmake.in
                 ${CMAKE_BINARY_DIR}/LanfinderSignPackage.cmake @ONLY)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/LanfinderSignPackage.cmake)
endif()
include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/LanfinderMsi.cmake)
