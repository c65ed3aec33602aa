# SPDX-License-Identifier: MIT
# The Windows installer (packaging/windows/make_msi.cmake), made on demand:
# `--target msi`, which scripts/build-windows.sh and the MSI's test build.
find_program(KESTRANE_WIXL wixl)
if(KESTRANE_WIXL)
  set(KESTRANE_MSI ${CMAKE_BINARY_DIR}/Kestrane_Gsensor-${PROJECT_VERSION}-win64.msi)
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSTAGE=${CMAKE_BINARY_DIR}/msi-stage
      -DOUT=${KESTRANE_MSI} -DWIXL=${KESTRANE_WIXL} -DVERSION=${PROJECT_VERSION}
      -DUPGRADE_CODE=${KESTRANE_MSI_UPGRADE_CODE}
      -P ${PROJECT_SOURCE_DIR}/packaging/windows/make_msi.cmake
    BYPRODUCTS ${KESTRANE_MSI} VERBATIM)
endif()
