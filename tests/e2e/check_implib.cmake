# SPDX-License-Identifier: MIT
# The MSVC import library names the nine exports of Kestrane_Gsensor.dll.
execute_process(COMMAND ${OBJDUMP} -t ${IMPLIB} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read ${IMPLIB}")
endif()
foreach(name Library_Initial Library_Release Get_DLL_Version InitAccelerometer G_Sensor_Read
             G_Sensor_Write G_Sensor_X_Axis G_Sensor_Y_Axis G_Sensor_Z_Axis)
  if(NOT listing MATCHES "__imp_${name}\n")
    message(FATAL_ERROR "${IMPLIB} has no import of ${name}")
  endif()
endforeach()
file(STRINGS ${IMPLIB} dll_name REGEX "^Kestrane_Gsensor\\.dll$")
if(NOT dll_name)
  message(FATAL_ERROR "${IMPLIB} does not name Kestrane_Gsensor.dll")
endif()
message(STATUS "import library ok")
