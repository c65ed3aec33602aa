# SPDX-License-Identifier: MIT
# Fails unless LIBRARY exports exactly the names in EXPECTED (a ;-list). ELF
# libraries are read with nm; with WINDOWS set, the PE export table is read
# from `OBJDUMP -p`.
if(WINDOWS)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  # Lines of the name pointer table, "	[   0] G_Sensor_Read"; those of the
  # address table go on with "+base[".
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z_][^ \n]*" lines "${listing}")
  set(prefix "^\n\t\\[ *[0-9]+\\] ")
else()
  execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(prefix "^[0-9a-fA-F]* *[A-Za-z] ")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the exports of ${LIBRARY}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/expect_names.cmake)
kestrane_expect_names("${lines}" "${prefix}" "exports of ${LIBRARY}")
