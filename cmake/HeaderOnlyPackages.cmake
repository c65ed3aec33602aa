# SPDX-License-Identifier: MIT
# Header-only libraries from the build machine's Debian packages. A native
# build finds them with find_package. A cross build may not: their CMake
# packages live outside the target's root and would put the host's
# /usr/include, with the host's C library headers, on the target's include
# path. There the headers of that one library are mirrored into the build
# tree and offered under the same target name.
function(kestrane_header_only_package package target header_dir)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} REQUIRED)
    return()
  endif()
  if(TARGET ${target})
    return()
  endif()
  set(mirror ${CMAKE_BINARY_DIR}/host-headers/${package})
  file(MAKE_DIRECTORY ${mirror})
  if(NOT EXISTS /usr/include/${header_dir})
    message(FATAL_ERROR "/usr/include/${header_dir} not found: install the Debian package of ${package}")
  endif()
  file(CREATE_LINK /usr/include/${header_dir} ${mirror}/${header_dir} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} INTERFACE ${mirror})
endfunction()
