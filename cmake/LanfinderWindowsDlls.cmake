# Install-time part of LanfinderWindowsInstaller.cmake: installs the DLLs that
# LANFINDER_DLL_USERS (programs and plugins) import, from LANFINDER_DLL_DIRS; the
# system's own DLLs stay out. Cross-built, LANFINDER_DLL_OBJDUMP reads the imports.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
if(LANFINDER_DLL_OBJDUMP)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${LANFINDER_DLL_OBJDUMP}")
endif()
list(GET LANFINDER_DLL_USERS 0 1 _programs)
list(SUBLIST LANFINDER_DLL_USERS 2 -1 _plugins)
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${_programs}
  MODULES ${_plugins}
  DIRECTORIES ${LANFINDER_DLL_DIRS}
  RESOLVED_DEPENDENCIES_VAR _resolved
  UNRESOLVED_DEPENDENCIES_VAR _unresolved
  PRE_EXCLUDE_REGEXES [[^api-ms-]] [[^ext-ms-]]
  POST_EXCLUDE_REGEXES [[.*[/\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\].*]])

# CMake compares DLL names in lower case, which the case-sensitive file system of
# a cross build does not match: those are looked up here. What is found nowhere
# must be the system's own.
set(_candidates)
foreach(_dir IN LISTS LANFINDER_DLL_DIRS)
  file(GLOB _in_dir "${_dir}/*.dll")
  list(APPEND _candidates ${_in_dir})
endforeach()
foreach(_dll IN LISTS _unresolved)
  string(TOLOWER "${_dll}" _wanted)
  set(_found "")
  foreach(_candidate IN LISTS _candidates)
    get_filename_component(_name "${_candidate}" NAME)
    string(TOLOWER "${_name}" _name)
    if(_name STREQUAL _wanted)
      set(_found "${_candidate}")
      break()
    endif()
  endforeach()
  if(_found)
    list(APPEND _resolved "${_found}")
  elseif(_wanted MATCHES "^(qt6|lib)")
    message(FATAL_ERROR "${_dll}, which the programs need, is in none of: ${LANFINDER_DLL_DIRS}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _resolved)
file(INSTALL ${_resolved} DESTINATION "${CMAKE_INSTALL_PREFIX}/${LANFINDER_DLL_DESTINATION}")
