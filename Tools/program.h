// SPDX-License-Identifier: MIT
// The tool's name, as it calls itself in its messages, its hints and its
// version line (the executable that Tools/CMakeLists.txt builds).
#pragma once

namespace kestrane::tool {

inline constexpr const char* kProgram = "kestrane-gsensor";

}  // namespace kestrane::tool
