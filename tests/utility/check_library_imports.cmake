# SPDX-License-Identifier: MIT
# Fails unless PROGRAM imports from Kestrane_Gsensor.dll exactly the names in EXPECTED.
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()
# The block of that DLL runs from its "DLL Name:" line to the next empty line.
string(REGEX MATCH "DLL Name: Kestrane_Gsensor\\.dll\n[^\n]*\n(\t[^\n]+\n)*" block "${listing}")
string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+  [A-Za-z_0-9]+" entries "${block}")
include(${CMAKE_CURRENT_LIST_DIR}/../e2e/expect_names.cmake)
kestrane_expect_names("${entries}" ".* " "imports of ${PROGRAM} from Kestrane_Gsensor.dll")
