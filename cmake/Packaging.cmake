# SPDX-License-Identifier: MIT
# Packages made by CPack from the install rules, with the project's version.
# Windows: one ZIP with the programs beside Kestrane_Gsensor.dll, the import
# libraries, the .def, the header, and the simulated driver under sim/ where
# it cannot shadow a real one. Linux: Debian packages, one per component.
set(CPACK_PACKAGE_NAME Kestrane_Gsensor)
set(CPACK_PACKAGE_VENDOR "Kestrane G-sensor contributors")
set(CPACK_PACKAGE_CONTACT "Kestrane G-sensor maintainers <maintainers@kestrane-gsensor.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Access to the ADXL345-type accelerometer on the SMBus")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows/README-Windows.txt ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
    COMPONENT runtime)
  # What a fleet's Prometheus, Alertmanager and Grafana take, whatever system runs them.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/fleet.md DESTINATION doc COMPONENT runtime)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/fleet DESTINATION doc COMPONENT runtime)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs need the library of this very build, found here; the package
# dependency on it comes from the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Debian names a library package after the library's SONAME.
get_target_property(soversion Kestrane_Gsensor SOVERSION)
set(KESTRANE_DEB_RUNTIME libkestrane-gsensor${soversion})
set(KESTRANE_DEB_DEVELOPMENT libkestrane-gsensor-dev)
set(KESTRANE_DEB_TOOL kestrane-gsensor)
set(KESTRANE_DEB_UTILITY kestrane-gsensor-utility)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KESTRANE_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "accelerometer library and port driver of Kestrane G-sensor
Kestrane G-sensor reaches the ADXL345-type three-axis accelerometer at SMBus
address 0x1D behind an Intel PIIX4/ICH-family SMBus host controller.

This package holds the shared library, with its flat C interface, and the
port-I/O driver it loads: a simulated controller and sensor (the default),
the controller's I/O ports, or the kernel's i2c-dev interface.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KESTRANE_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "accelerometer library of Kestrane G-sensor: development files
Kestrane G-sensor reaches the ADXL345-type three-axis accelerometer at SMBus
address 0x1D behind an Intel PIIX4/ICH-family SMBus host controller.

This package holds the header, the link to the shared library, the
pkg-config file and the CMake package.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${KESTRANE_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# The daemon's account comes from sysusers.d, its socket is enabled as Debian enables units.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "systemd | systemd-sysusers, passwd")
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in ${CMAKE_BINARY_DIR}/debian-scripts/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-scripts/${script})
endforeach()
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "command-line tool for the Kestrane G-sensor accelerometer
Kestrane G-sensor reaches the ADXL345-type three-axis accelerometer at SMBus
address 0x1D behind an Intel PIIX4/ICH-family SMBus host controller.

kestrane-gsensor reads and writes its registers, dumps them decoded, watches
X, Y and Z, and runs the self-test and a flat offset calibration, with text,
CSV or JSON output. The package gives the i2c-dev nodes to the i2c group.

kestrane-gsensord owns the sensor for every program at once, so that none
takes another's samples or events: per user on the simulated sensor, or as
a system service, started by its socket, that serves the real sensor to
the members of the ${KESTRANE_SERVICE_ACCOUNT} group with no other right.")

set(CPACK_DEBIAN_UTILITY_PACKAGE_NAME ${KESTRANE_DEB_UTILITY})
set(CPACK_DEBIAN_UTILITY_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_UTILITY_DEPENDS runtime)
set(CPACK_COMPONENT_UTILITY_DESCRIPTION "register inspector for the Kestrane G-sensor accelerometer
Kestrane G-sensor reaches the ADXL345-type three-axis accelerometer at SMBus
address 0x1D behind an Intel PIIX4/ICH-family SMBus host controller.

Kestrane_Gsensor_Utility is a one-window register inspector: pick a register,
read it, write a hex value, refresh a list of all registers, and watch X, Y
and Z every 300 ms.")

set(KESTRANE_DEB_PYTHON python3-kestrane-gsensor)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${KESTRANE_DEB_PYTHON})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, python3-numpy, ${KESTRANE_DEB_RUNTIME}")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python package for the Kestrane G-sensor accelerometer
Kestrane G-sensor reaches the ADXL345-type three-axis accelerometer at SMBus
address 0x1D behind an Intel PIIX4/ICH-family SMBus host controller.

The kestrane_gsensor module reads and writes its registers by name, gives
the acceleration in m/s^2 and g, sets range and rate, and captures samples
through the sensor's FIFO into NumPy arrays, over the shared library.")

# Each component's description is its summary line, then paragraphs.

# Every package carries the licence as a Debian copyright file and a
# changelog; both are made from what is written above and in LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " KESTRANE_LICENSE_TEXT " ${license}")
set(KESTRANE_HOMEPAGE "https://kestrane-gsensor.invalid/")
set(KESTRANE_DEB_SOURCE kestrane-gsensor)
set(KESTRANE_RELEASE_DATE "Tue, 15 Dec 2026 00:00:00 +0000")
set(docs ${CMAKE_BINARY_DIR}/debian-docs)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${docs}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${docs}/changelog @ONLY)
add_custom_command(OUTPUT ${docs}/changelog.gz COMMAND gzip -9 -n -k -f ${docs}/changelog
  DEPENDS ${docs}/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${docs}/changelog.gz)
set(components runtime development tool utility)
if(KESTRANE_BUILD_PYTHON)
  list(APPEND components python)
endif()
foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  install(FILES ${docs}/copyright ${docs}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KESTRANE_DEB_${upper}} COMPONENT ${component})
endforeach()
# Lintian warnings kept on purpose, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/runtime.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${KESTRANE_DEB_RUNTIME} COMPONENT runtime)

include(CPack)
