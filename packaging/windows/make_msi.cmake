# SPDX-License-Identifier: MIT
# The MSI, with Debian's wixl: the install rules' files, stripped, staged
# under STAGE, then one component for each, per machine, in
# "Program Files\Kestrane G-sensor" laid out as the ZIP is (the simulated
# driver in sim\). Beside them: a Start-menu shortcut to the register
# inspector, and the tool registered under App Paths (wixl has no
# <Environment>, so the folder is not put on PATH: Run and "start" find the
# tool by name, cmd does not). Windows Installer adds the Uninstall entry; a
# newer version replaces an older one (the same UpgradeCode).
# Script mode: -DBUILD_DIR -DSTAGE -DOUT -DWIXL -DVERSION -DUPGRADE_CODE
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} --strip
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "staging the MSI's files failed")
endif()

# GUIDs derived from the path: the same file keeps its component's GUID from
# one version to the next, as Windows Installer asks.
function(guid name out)
  string(UUID id NAMESPACE ${UPGRADE_CODE} NAME ${name} TYPE SHA1 UPPER)
  set(${out} ${id} PARENT_SCOPE)
endfunction()
function(xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
set(components "")
set(refs "")
set(folders "")
set(n 0)
# The tree of folders, written once each, depth first.
function(directory_xml prefix indent out)
  set(xml "")
  file(GLOB children RELATIVE ${STAGE}/${prefix} ${STAGE}/${prefix}*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${STAGE}/${prefix}${child})
      string(MAKE_C_IDENTIFIER "d_${prefix}${child}" id)
      directory_xml("${prefix}${child}/" "${indent}  " inner)
      set(xml "${xml}${indent}<Directory Id=\"${id}\" Name=\"${child}\">\n${inner}${indent}</Directory>\n")
    endif()
  endforeach()
  set(${out} "${xml}" PARENT_SCOPE)
endfunction()
directory_xml("" "          " folders)

foreach(file IN LISTS files)
  math(EXPR n "${n} + 1")
  get_filename_component(dir ${file} DIRECTORY)
  if(dir STREQUAL "")
    set(dir_id INSTALLDIR)
  else()
    string(MAKE_C_IDENTIFIER "d_${dir}" dir_id)
  endif()
  guid(${file} id)
  xml_escape("${file}" source)  # wixl takes sources relative to its folder
  string(APPEND components
    "    <DirectoryRef Id=\"${dir_id}\"><Component Id=\"c${n}\" Guid=\"${id}\" Win64=\"yes\">"
    "<File Id=\"f${n}\" Source=\"${source}\" KeyPath=\"yes\"/></Component></DirectoryRef>\n")
  string(APPEND refs "      <ComponentRef Id=\"c${n}\"/>\n")
endforeach()

guid(shortcut shortcut_guid)
guid(app-paths app_paths_guid)
guid(folders folders_guid)
file(WRITE ${OUT}.wxs "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"*\" Name=\"Kestrane G-sensor\" Language=\"1033\" Version=\"${VERSION}\"
           Manufacturer=\"Kestrane G-sensor contributors\" UpgradeCode=\"${UPGRADE_CODE}\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
             Description=\"Kestrane G-sensor ${VERSION}: the accelerometer library, its tool and its register inspector\"/>
    <Media Id=\"1\" Cabinet=\"kestrane.cab\" EmbedCab=\"yes\"/>
    <MajorUpgrade DowngradeErrorMessage=\"A newer Kestrane G-sensor is installed already.\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"ProgramFiles64Folder\">
        <Directory Id=\"INSTALLDIR\" Name=\"Kestrane G-sensor\">
${folders}        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\">
        <Directory Id=\"MENUDIR\" Name=\"Kestrane G-sensor\"/>
      </Directory>
    </Directory>
${components}    <DirectoryRef Id=\"MENUDIR\">
      <Component Id=\"shortcut\" Guid=\"${shortcut_guid}\" Win64=\"yes\">
        <Shortcut Id=\"inspector\" Name=\"Kestrane G-sensor register inspector\"
                  Target=\"[d_bin]Kestrane_Gsensor_Utility.exe\" WorkingDirectory=\"d_bin\"/>
        <RemoveFolder Id=\"menu\" On=\"uninstall\"/>
        <RegistryValue Root=\"HKLM\" Key=\"Software\\Kestrane G-sensor\" Name=\"shortcut\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
      </Component>
    </DirectoryRef>
    <DirectoryRef Id=\"INSTALLDIR\">
      <Component Id=\"app_paths\" Guid=\"${app_paths_guid}\" Win64=\"yes\">
        <RegistryValue Root=\"HKLM\" Key=\"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\kestrane-gsensor.exe\"
                       Type=\"string\" Value=\"[d_bin]kestrane-gsensor.exe\" KeyPath=\"yes\"/>
        <RegistryValue Root=\"HKLM\" Key=\"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\kestrane-gsensor.exe\"
                       Name=\"Path\" Type=\"string\" Value=\"[d_bin]\"/>
      </Component>
      <Component Id=\"folders\" Guid=\"${folders_guid}\" Win64=\"yes\">
        <RemoveFolder Id=\"install\" On=\"uninstall\"/>
        <RegistryValue Root=\"HKLM\" Key=\"Software\\Kestrane G-sensor\" Name=\"installed\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>
      </Component>
    </DirectoryRef>
    <Feature Id=\"everything\" Level=\"1\">
${refs}      <ComponentRef Id=\"shortcut\"/>
      <ComponentRef Id=\"app_paths\"/>
      <ComponentRef Id=\"folders\"/>
    </Feature>
  </Product>
</Wix>
")
execute_process(COMMAND ${WIXL} -a x64 -o ${OUT} ${OUT}.wxs WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE built ERROR_VARIABLE why)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "wixl failed: ${why}")
endif()
