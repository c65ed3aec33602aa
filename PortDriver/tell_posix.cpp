// SPDX-License-Identifier: MIT
#include <cstdio>

#include "tell.h"

namespace kestrane::driver {

void Tell(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace kestrane::driver
