# SPDX-License-Identifier: MIT
# The cross build compiles a few libraries from Debian's source of them, which
# scripts/debian-source.sh fetches; `variable` names the folder it printed.
function(kestrane_require_debian_source variable package version)
  set(${variable} "" CACHE PATH "${package}'s source, for a cross build")
  if(NOT EXISTS "${${variable}}/CMakeLists.txt")
    message(FATAL_ERROR "Set ${variable} to the folder 'scripts/debian-source.sh ${package} ${version}' "
      "prints (scripts/build-windows.sh does)")
  endif()
endfunction()
