# SPDX-License-Identifier: MIT
# libsndfile, the recorder's WAV and FLAC: Debian's package on Linux; for the
# Windows cross build, Debian's source of it (fetched by
# scripts/debian-source.sh), with the Xiph libraries it takes FLAC with
# (scripts/cross-build-xiph.sh, KESTRANE_XIPH_PREFIX) built into it. It is
# LGPL: on Windows a DLL of its own beside the programs, with its licence in
# the ZIP, so that it can be replaced. Either way: SndFile::sndfile.
function(kestrane_sndfile_from_source source xiph_prefix)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)  # its options take the values set here
  set(BUILD_SHARED_LIBS ON)
  set(BUILD_PROGRAMS OFF)
  set(BUILD_EXAMPLES OFF)
  set(BUILD_TESTING OFF)
  set(ENABLE_EXTERNAL_LIBS ON)
  # Found where the script put them: the toolchain looks in mingw's own folder only.
  list(APPEND CMAKE_FIND_ROOT_PATH ${xiph_prefix})
  set(CMAKE_FIND_PACKAGE_PREFER_CONFIG OFF)
  set(ENABLE_MPEG OFF)
  set(ENABLE_CPACK OFF)
  set(ENABLE_PACKAGE_CONFIG OFF)
  set(INSTALL_PKGCONFIG_MODULE OFF)
  set(INSTALL_MANPAGES OFF)
  add_subdirectory(${source} ${CMAKE_BINARY_DIR}/sndfile EXCLUDE_FROM_ALL SYSTEM)
  # libFLAC is linked in, not imported from a DLL of its own; the codecs are
  # built with _FORTIFY_SOURCE, whose checks mingw keeps in libssp.
  target_compile_definitions(sndfile PRIVATE FLAC__NO_DLL)
  target_link_libraries(sndfile PRIVATE ssp)
endfunction()

if(TARGET SndFile::sndfile)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  include(DebianSource)
  kestrane_require_debian_source(KESTRANE_SNDFILE_SOURCE libsndfile 1.2.0-1+deb12u1)
  set(KESTRANE_XIPH_PREFIX "" CACHE PATH "the Xiph libraries for libsndfile's FLAC, for a cross build")
  if(NOT EXISTS "${KESTRANE_XIPH_PREFIX}/lib/libFLAC.a")
    message(FATAL_ERROR "Set KESTRANE_XIPH_PREFIX to the folder 'scripts/cross-build-xiph.sh' prints "
      "(scripts/build-windows.sh does)")
  endif()
  kestrane_sndfile_from_source(${KESTRANE_SNDFILE_SOURCE} ${KESTRANE_XIPH_PREFIX})
  install(FILES $<TARGET_FILE:sndfile> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${KESTRANE_SNDFILE_SOURCE}/COPYING DESTINATION . RENAME COPYING-libsndfile.txt
    COMPONENT runtime)
  # The codecs inside libsndfile.dll, under their BSD licences.
  install(FILES ${KESTRANE_XIPH_PREFIX}/licences/COPYING-libogg.txt ${KESTRANE_XIPH_PREFIX}/licences/COPYING-libvorbis.txt
    ${KESTRANE_XIPH_PREFIX}/licences/COPYING-flac.txt ${KESTRANE_XIPH_PREFIX}/licences/COPYING-opus.txt
    DESTINATION . COMPONENT runtime)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)
  add_library(SndFile::sndfile ALIAS PkgConfig::SNDFILE)
endif()
