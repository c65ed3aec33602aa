// Register and value arguments as users type them. Anything else is a usage error.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane::tool {

// Decimal, 0x hex, or a register name in either spelling and any case.
uint8_t ParseRegister(const std::string& text);
// 0x hex or decimal, 0 to 255.
uint8_t ParseByte(const std::string& text, const char* what);

}  // namespace kestrane::tool
