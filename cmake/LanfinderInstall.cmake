# The package of each system: on Linux the Debian package (`cpack -G DEB`), on
# Windows the installer (`cpack -G NSIS`). Packaging belongs to the top-level
# project only.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/LanfinderWindowsInstaller.cmake)
  return()
endif()

set(LANFINDER_PACKAGE_MAINTAINER "${LANFINDER_COMPANY} <support@ternwick.com>" CACHE STRING
    "Maintainer field of the Debian package (\"Name <address>\")")

# What every Debian package carries in its documentation folder: the copyright
# notice and, for a package that is its own upstream, the changelog (gzipped).
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/lanfinder)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../share/doc/copyright
               ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../share/doc/changelog
               ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog @ONLY)
if(UNIX)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
    COMMAND ${LANFINDER_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog
    VERBATIM)
  add_custom_target(lanfinder_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${_docdir})
endif()

# lintian's one false finding on the hardened binaries, with the reason beside it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../share/lintian/lanfinder
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanfinder)
set(CPACK_PACKAGE_VENDOR "${LANFINDER_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${LANFINDER_SUMMARY}")
# Lines of at most 80 characters: dpkg shows them as they are.
set(CPACK_PACKAGE_DESCRIPTION
    "Lanfinder lists the Quillory 5 servers on the local network: one discovery\n"
    "request, thirty seconds of answers and announcements, each server by name,\n"
    "address and port. The aloha command-line tool speaks the same discovery\n"
    "protocol from a shell or a script.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY lanfinder)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LANFINDER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LANFINDER_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies come from the binaries themselves (needs dpkg-shlibdeps,
# package dpkg-dev). The mail assistant is started at run time, where
# dpkg-shlibdeps can't see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
