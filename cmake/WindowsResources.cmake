# SPDX-License-Identifier: MIT
# The version resource of each Windows binary we ship, from the one version
# number, so that Windows Installer upgrades them by version; a console
# program also gets its manifest (UTF-8 code page, as the invoker).
function(kestrane_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(KESTRANE_FILE_DESCRIPTION "${description}")
  set(KESTRANE_MANIFEST_RESOURCE "")
  if(type STREQUAL "EXECUTABLE")
    set(KESTRANE_FILE_TYPE VFT_APP)
    set(KESTRANE_FILE_NAME ${output_name}.exe)
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${manifest} @ONLY)
    set(KESTRANE_MANIFEST_RESOURCE "1 24 \"${manifest}\"")  # CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST
  else()
    set(KESTRANE_FILE_TYPE VFT_DLL)
    set(KESTRANE_FILE_NAME ${output_name}.dll)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
