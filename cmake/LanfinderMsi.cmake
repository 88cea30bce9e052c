# The MSI for deployment (group policy, endpoint management): `cmake --build
# <build> --target msi` installs into <build>/msi-stage and makes
# lanfinder-<version>-win64.msi from it with wixl (Debian package msitools), per
# machine, with the same files, Start-menu entry and firewall rule as the NSIS
# installer. cmake/LanfinderMakeMsi.cmake writes the package description.
find_program(LANFINDER_WIXL wixl)
find_program(LANFINDER_MSIBUILD msibuild)
if(NOT LANFINDER_WIXL OR NOT LANFINDER_MSIBUILD)
  message(STATUS "wixl or msibuild not found (Debian package msitools): no msi target")
  return()
endif()

set(_msi_settings ${CMAKE_BINARY_DIR}/LanfinderMsiSettings.cmake)
file(GENERATE OUTPUT ${_msi_settings} CONTENT "
set(LANFINDER_WIXL [[${LANFINDER_WIXL}]])
set(LANFINDER_MSIBUILD [[${LANFINDER_MSIBUILD}]])
set(LANFINDER_MSI_STAGE [[${CMAKE_BINARY_DIR}/msi-stage]])
set(LANFINDER_MSI_VERSION [[${PROJECT_VERSION}]])
set(LANFINDER_MSI_OUTPUT_DIR [[${CMAKE_BINARY_DIR}]])
set(LANFINDER_COMPANY [[${LANFINDER_COMPANY}]])
set(LANFINDER_PRODUCT [[${LANFINDER_PRODUCT}]])
set(LANFINDER_DESCRIPTION [[${LANFINDER_DESCRIPTION}]])
set(LANFINDER_FIREWALL_RULE [[${LANFINDER_FIREWALL_RULE}]])
set(LANFINDER_SIGN [[${_sign}]])
set(LANFINDER_SIGN_NAME [[${LANFINDER_PRODUCT}]])
")
add_custom_target(msi
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/msi-stage
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${CMAKE_BINARY_DIR}/msi-stage
  COMMAND ${CMAKE_COMMAND} -DLANFINDER_MSI_SETTINGS=${_msi_settings}
          -P ${CMAKE_CURRENT_LIST_DIR}/LanfinderMakeMsi.cmake
  DEPENDS lanfinder aloha
  COMMENT "Making the MSI"
  VERBATIM)
