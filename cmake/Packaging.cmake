# SPDX-License-Identifier: MIT
# Packages made by CPack from the install rules. Windows: one ZIP with the
# programs beside Kestrane_Gsensor.dll, the import libraries, the .def, the
# header, and the simulated driver under sim/ where it cannot shadow a real one.
set(CPACK_PACKAGE_NAME Kestrane_Gsensor)
set(CPACK_PACKAGE_VENDOR "Kestrane G-sensor contributors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Access to the ADXL345-type accelerometer on the SMBus")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README-Windows.txt ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  set(CPACK_GENERATOR TGZ)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
include(CPack)
