# SPDX-License-Identifier: MIT
# Makes the Windows ZIP from the install rules and checks what it holds: the
# programs beside the DLL, both import libraries, the .def, the header, the
# notes, the fleet's configurations, and the simulated driver in sim/ only.
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB zip ${WORK_DIR}/Kestrane_Gsensor-*-win64.zip)
if(NOT zip)
  message(FATAL_ERROR "no Kestrane_Gsensor-<version>-win64.zip in ${WORK_DIR}:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing)
string(REGEX REPLACE "[^\n]*-win64/" "" listing "${listing}")
foreach(expected bin/Kestrane_Gsensor.dll bin/kestrane-gsensor.exe bin/Kestrane_Gsensor_Utility.exe
                 lib/libKestrane_Gsensor.dll.a
                 lib/Kestrane_Gsensor.lib lib/Kestrane_Gsensor.def include/Kestrane_Gsensor.h
                 sim/inpoutx64.dll bin/Kestrane_PawnIO.dll README-Windows.txt LICENSE bin/libsndfile.dll
                 COPYING-libsndfile.txt COPYING-libogg.txt COPYING-libvorbis.txt COPYING-flac.txt COPYING-opus.txt
                 doc/fleet.md doc/fleet/prometheus.yml doc/fleet/kestrane-gsensor.rules.yml
                 doc/fleet/alertmanager.yml doc/fleet/kestrane-gsensor.dashboard.json)
  if(NOT listing MATCHES "(^|\n)${expected}\n")
    message(FATAL_ERROR "${zip} lacks ${expected}:\n${listing}")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]*inpoutx64[^\n]*" drivers "${listing}")
if(NOT drivers STREQUAL "sim/inpoutx64.dll")
  message(FATAL_ERROR "a driver outside sim/ could shadow the real one: ${drivers}")
endif()
message(STATUS "${zip} ok:\n${listing}")

# A program outside the project, linked as the notes say, against the unpacked
# ZIP, run with the simulated driver put beside the DLL.
set(unpacked ${WORK_DIR}/unpacked)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked})
file(GLOB root ${unpacked}/Kestrane_Gsensor-*-win64)
execute_process(COMMAND ${C_COMPILER} ${CONSUMER} -I${root}/include -L${root}/lib -lKestrane_Gsensor
                        -o ${root}/bin/consumer.exe
  RESULT_VARIABLE status ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building against the ZIP failed:\n${output}")
endif()
# Stripped: the tool with its debug information was 68.6 MB.
file(SIZE ${root}/bin/kestrane-gsensor.exe tool_bytes)
if(tool_bytes GREATER 8000000)
  message(FATAL_ERROR "bin/kestrane-gsensor.exe is ${tool_bytes} bytes: the ZIP's programs are not stripped")
endif()
file(COPY ${root}/sim/inpoutx64.dll DESTINATION ${root}/bin)
execute_process(COMMAND ${EMULATOR} ${root}/bin/consumer.exe
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "DEVID 0xE5")
  message(FATAL_ERROR "the program built against the ZIP failed (${status}):\n${output}")
endif()
message(STATUS "consumer: ${output}")
