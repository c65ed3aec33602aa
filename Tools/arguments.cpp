#include "arguments.h"

#include <cctype>
#include <optional>

#include "catalogue.h"
#include "failure.h"

namespace kestrane::tool {

namespace {

std::optional<unsigned long> ParseNumber(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  for (const char ch : digits) {
    const auto c = static_cast<unsigned char>(ch);
    if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return std::nullopt;
  }
  return std::stoul(digits, nullptr, hex ? 16 : 10);
}

}  // namespace

uint8_t ParseRegister(const std::string& text) {
  if (const auto number = ParseNumber(text)) {
    if (*number > 255) throw UsageError("register out of range (0 to 255): " + text);
    return static_cast<uint8_t>(*number);
  }
  if (const auto address = catalogue::AddressForName(text)) return *address;
  throw UsageError("unknown register: " + text);
}

uint8_t ParseByte(const std::string& text, const char* what) {
  const auto number = ParseNumber(text);
  if (!number) throw UsageError(std::string(what) + " is not a number (0x hex or decimal): " + text);
  if (*number > 255) throw UsageError(std::string(what) + " out of range (0 to 255): " + text);
  return static_cast<uint8_t>(*number);
}

}  // namespace kestrane::tool
