# SPDX-License-Identifier: MIT
# libsndfile, the recorder's WAV and FLAC: Debian's package on Linux; for the
# Windows cross build, Debian's source of it (fetched by
# scripts/debian-source.sh), built without the codec libraries it would need
# for FLAC, so WAV only. It is LGPL: on Windows a DLL of its own beside the
# programs, with its licence in the ZIP, so that it can be replaced. Either
# way: SndFile::sndfile.
function(kestrane_sndfile_from_source source)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)  # its options take the values set here
  set(BUILD_SHARED_LIBS ON)
  set(BUILD_PROGRAMS OFF)
  set(BUILD_EXAMPLES OFF)
  set(BUILD_TESTING OFF)
  set(ENABLE_EXTERNAL_LIBS OFF)
  set(ENABLE_MPEG OFF)
  set(ENABLE_CPACK OFF)
  set(ENABLE_PACKAGE_CONFIG OFF)
  set(INSTALL_PKGCONFIG_MODULE OFF)
  set(INSTALL_MANPAGES OFF)
  add_subdirectory(${source} ${CMAKE_BINARY_DIR}/sndfile EXCLUDE_FROM_ALL SYSTEM)
endfunction()

if(TARGET SndFile::sndfile)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  include(DebianSource)
  kestrane_require_debian_source(KESTRANE_SNDFILE_SOURCE libsndfile 1.2.0-1+deb12u1)
  kestrane_sndfile_from_source(${KESTRANE_SNDFILE_SOURCE})
  install(FILES $<TARGET_FILE:sndfile> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${KESTRANE_SNDFILE_SOURCE}/COPYING DESTINATION . RENAME COPYING-libsndfile.txt
    COMPONENT runtime)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
  add_library(SndFile::sndfile ALIAS PkgConfig::SNDFILE)
endif()
