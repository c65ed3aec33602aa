# SPDX-License-Identifier: MIT
# kissfft, the FFT of the live view and the spectrum: Debian's package on
# Linux; for the Windows cross build, Debian's source of it (fetched by
# scripts/debian-source.sh), compiled in. Either way: kissfft::kissfft-float.
if(CMAKE_CROSSCOMPILING)
  include(DebianSource)
  kestrane_require_debian_source(KESTRANE_KISSFFT_SOURCE kissfft 131.1.0-4.1~deb12u1)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)  # its options take the values set here
  set(KISSFFT_STATIC ON)
  set(KISSFFT_TEST OFF)
  set(KISSFFT_TOOLS OFF)
  set(KISSFFT_PKGCONFIG OFF)
  add_subdirectory(${KESTRANE_KISSFFT_SOURCE} ${CMAKE_BINARY_DIR}/kissfft EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED float)
endif()
