# SPDX-License-Identifier: MIT
# Fails unless every PE file in FILES imports only Windows system DLLs (and our
# own library, and libsndfile's, which the ZIP ships on purpose: it is LGPL):
# no libgcc, libstdc++ or winpthread DLL to ship beside them.
cmake_policy(SET CMP0057 NEW)
set(system_dlls ADVAPI32.dll KERNEL32.dll msvcrt.dll USER32.dll GDI32.dll WINMM.dll
  COMCTL32.dll COMDLG32.dll gdiplus.dll SHELL32.dll ole32.dll api-ms-win-crt-runtime-l1-1-0.dll
  Kestrane_Gsensor.dll libsndfile.dll)
string(TOLOWER "${system_dlls}" allowed)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
  foreach(entry IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${entry}")
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower IN_LIST allowed)
      message(FATAL_ERROR "${file} imports ${dll}, which is not a Windows system DLL")
    endif()
    message(STATUS "${file}: ${dll}")
  endforeach()
endforeach()
