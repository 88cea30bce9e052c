# Makes the MSI from the staged installation (see cmake/LanfinderMsi.cmake):
#   cmake -DLANFINDER_MSI_SETTINGS=<build>/LanfinderMsiSettings.cmake
#         [-DLANFINDER_MSI_VERSION=a.b.c.d] [-DLANFINDER_MSI_OUTPUT=file.msi]
#         -P cmake/LanfinderMakeMsi.cmake
# A lower version gives an older build's package from the same files, for the
# upgrade check.
set(_version "${LANFINDER_MSI_VERSION}")
include("${LANFINDER_MSI_SETTINGS}")
if(_version)
  set(LANFINDER_MSI_VERSION "${_version}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LanfinderSign.cmake)
if(NOT LANFINDER_MSI_OUTPUT)
  set(LANFINDER_MSI_OUTPUT "${LANFINDER_MSI_OUTPUT_DIR}/lanfinder-${LANFINDER_MSI_VERSION}-win64.msi")
endif()
set(_stage "${LANFINDER_MSI_STAGE}")
if(NOT EXISTS "${_stage}/lanfinder.exe")
  message(FATAL_ERROR "nothing installed in ${_stage}")
endif()

# Upgrades find earlier packages by this code; it never changes.
set(_upgrade_code 6f1b2d6e-3c41-4f7a-9a55-2f0c7c1d5e01)
# Fixed too: the Start-menu folder's component has no file to derive one from.
set(_menu_guid 6f1b2d6e-3c41-4f7a-9a55-2f0c7c1d5e02)

function(_xml out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One component per file, in one Directory element per folder.
set(_components "")
set(_refs "")
set(_count 0)
function(_folder_xml out folder indent)
  set(_xml "")
  file(GLOB _entries LIST_DIRECTORIES true RELATIVE "${_stage}/${folder}" "${_stage}/${folder}/*")
  list(SORT _entries)
  foreach(_entry IN LISTS _entries)
    if(folder)
      set(_path "${folder}/${_entry}")
    else()
      set(_path "${_entry}")
    endif()
    math(EXPR _count "${_count} + 1")
    set(_count ${_count} PARENT_SCOPE)
    if(IS_DIRECTORY "${_stage}/${_path}")
      _folder_xml(_inner "${_path}" "${indent}  ")
      string(APPEND _xml "${indent}<Directory Id=\"dir${_count}\" Name=\"${_entry}\">\n${_inner}${indent}</Directory>\n")
    else()
      set(_extra "")
      if(_path STREQUAL "lanfinder.exe")
        set(_extra "\n${indent}  <Shortcut Id=\"MenuEntry\" Directory=\"MenuFolder\" Name=\"Lanfinder\" Target=\"[INSTALLDIR]lanfinder.exe\" WorkingDirectory=\"INSTALLDIR\"/>")
      endif()
      string(APPEND _xml "${indent}<Component Id=\"file${_count}\" Guid=\"*\" Win64=\"yes\">\n"
                         "${indent}  <File Id=\"file${_count}\" Source=\"${_path}\" KeyPath=\"yes\"/>${_extra}\n"
                         "${indent}</Component>\n")
      set_property(GLOBAL APPEND_STRING PROPERTY _lanfinder_msi_refs "      <ComponentRef Id=\"file${_count}\"/>\n")
    endif()
  endforeach()
  set(${out} "${_xml}" PARENT_SCOPE)
endfunction()
_folder_xml(_files "" "          ")
get_property(_refs GLOBAL PROPERTY _lanfinder_msi_refs)

_xml(_company "${LANFINDER_COMPANY}")
_xml(_product "${LANFINDER_PRODUCT}")
_xml(_description "${LANFINDER_DESCRIPTION}")
# The same rule as the NSIS installer's, through the system's netsh: wixl has no
# firewall element. NETSH is set first, as a deferred action sees only its text.
set(_rule "dir=in action=allow protocol=UDP profile=domain,private enable=yes")
_xml(_delete "advfirewall firewall delete rule name=\"${LANFINDER_FIREWALL_RULE}\"")
_xml(_add_lanfinder "advfirewall firewall add rule name=\"${LANFINDER_FIREWALL_RULE}\" ${_rule} program=\"[INSTALLDIR]lanfinder.exe\"")
_xml(_add_aloha "advfirewall firewall add rule name=\"${LANFINDER_FIREWALL_RULE}\" ${_rule} program=\"[INSTALLDIR]aloha.exe\"")

set(_wxs "${LANFINDER_MSI_OUTPUT}.wxs")
file(WRITE "${_wxs}" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"*\" Name=\"${_product}\" Language=\"1033\" Version=\"${LANFINDER_MSI_VERSION}\"
           Manufacturer=\"${_company}\" UpgradeCode=\"${_upgrade_code}\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
             Description=\"${_product} ${LANFINDER_MSI_VERSION}\" Comments=\"${_description}\"/>
    <Media Id=\"1\" Cabinet=\"lanfinder.cab\" EmbedCab=\"yes\"/>
    <MajorUpgrade DowngradeErrorMessage=\"A newer version of ${_product} is already installed.\"/>
    <Property Id=\"ARPNOREPAIR\" Value=\"1\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"ProgramIcon\"/>
    <Icon Id=\"ProgramIcon\" SourceFile=\"lanfinder.exe\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"ProgramFiles64Folder\">
        <Directory Id=\"INSTALLDIR\" Name=\"Lanfinder\">
${_files}        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\">
        <Directory Id=\"MenuFolder\" Name=\"${_product}\">
          <Component Id=\"MenuFolder\" Guid=\"${_menu_guid}\" Win64=\"yes\">
            <RemoveFolder Id=\"MenuFolder\" On=\"uninstall\"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <CustomAction Id=\"FindNetsh\" Property=\"NETSH\" Value=\"[System64Folder]netsh.exe\"/>
    <CustomAction Id=\"FirewallClear\" Property=\"NETSH\" ExeCommand=\"${_delete}\"
                  Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <CustomAction Id=\"FirewallLanfinder\" Property=\"NETSH\" ExeCommand=\"${_add_lanfinder}\"
                  Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <CustomAction Id=\"FirewallAloha\" Property=\"NETSH\" ExeCommand=\"${_add_aloha}\"
                  Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <CustomAction Id=\"FirewallRemove\" Property=\"NETSH\" ExeCommand=\"${_delete}\"
                  Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <InstallExecuteSequence>
      <Custom Action=\"FindNetsh\" After=\"CostFinalize\"/>
      <Custom Action=\"FirewallRemove\" Before=\"RemoveFiles\">REMOVE~=\"ALL\"</Custom>
      <Custom Action=\"FirewallClear\" After=\"InstallFiles\">NOT REMOVE~=\"ALL\"</Custom>
      <Custom Action=\"FirewallLanfinder\" After=\"FirewallClear\">NOT REMOVE~=\"ALL\"</Custom>
      <Custom Action=\"FirewallAloha\" After=\"FirewallLanfinder\">NOT REMOVE~=\"ALL\"</Custom>
    </InstallExecuteSequence>
    <Feature Id=\"Complete\" Level=\"1\">
${_refs}      <ComponentRef Id=\"MenuFolder\"/>
    </Feature>
  </Product>
</Wix>
")
# wixl reads the files relative to where it runs.
execute_process(COMMAND "${LANFINDER_WIXL}" -a x64 -o "${LANFINDER_MSI_OUTPUT}" "${_wxs}"
                WORKING_DIRECTORY "${_stage}"
                RESULT_VARIABLE _result ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "wixl failed on ${_wxs}:\n${_errors}")
endif()
# wixl chooses its own sequence numbers, not always those asked for: it removes
# the earlier version after installing this one, and may find netsh after the
# actions that need it. So every number is set here: an upgrade first removes,
# then installs every file anew (as WiX does by default); NETSH is known before
# anything is scheduled; the rule goes before the files, and comes after them.
set(_sequence RemoveExistingProducts=1401 FindNetsh=1001 FirewallRemove=3450
              FirewallClear=4010 FirewallLanfinder=4011 FirewallAloha=4012)
set(_queries)
foreach(_entry IN LISTS _sequence)
  string(REPLACE "=" ";" _entry "${_entry}")
  list(GET _entry 0 _action)
  list(GET _entry 1 _number)
  list(APPEND _queries -q "UPDATE InstallExecuteSequence SET Sequence = ${_number} WHERE Action = '${_action}'")
endforeach()
execute_process(COMMAND "${LANFINDER_MSIBUILD}" "${LANFINDER_MSI_OUTPUT}" ${_queries}
                COMMAND_ERROR_IS_FATAL ANY)
lanfinder_sign("${LANFINDER_MSI_OUTPUT}")
message(STATUS "Made ${LANFINDER_MSI_OUTPUT}")
