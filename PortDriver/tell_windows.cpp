// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdio>

#include "tell.h"

namespace kestrane::driver {

void Tell(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  OutputDebugStringA((line + "\n").c_str());
}

}  // namespace kestrane::driver
