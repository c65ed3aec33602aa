// SPDX-License-Identifier: MIT
// The register catalogue the Utility and the command-line tool show: the
// list's 31 rows (register 0, the reserved range, registers 29 to 57) and the
// selector's 30 entries, with the rules that turn either into an address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::catalogue {

struct Row {
  std::string_view name;  // list spelling, e.g. "DATAX0"
  std::string_view type;  // "R", "R/W", or empty for the reserved range
  std::string_view description;
  std::string_view selector_name;  // selector spelling, e.g. "DATA_X0"; empty for the reserved row
};

inline constexpr int kListRows = 31;
inline constexpr int kSelectorEntries = 30;
inline constexpr int kInitialSelectorIndex = 17;  // "45 : POWER_CTL"
inline constexpr int kReservedRow = 1;
inline constexpr int kNoSelection = -1;

const std::array<Row, kListRows>& Rows();

// Index 0 is register 0; index n is n + 28 as an unsigned byte, so the
// no-selection value -1 gives 27, inside the reserved range.
uint8_t SelectorIndexToAddress(int index);
// Row 0 is register 0; row r from 2 on is r + 27. Row 1 is the reserved range.
uint8_t ListRowToAddress(int row);

// "00 : DEVID", "45 : POWER_CTL", "50 : DATA_X0".
std::string SelectorText(int index);
// "0", "1~28", then the decimal address.
std::string NumText(int row);

// The list row of a register address: empty for the reserved range and for
// addresses beyond the map.
std::optional<int> RowForAddress(uint8_t address);
// A register by name, either spelling, any case ("datax0", "DATA_X0").
std::optional<uint8_t> AddressForName(std::string_view name);

}  // namespace kestrane::catalogue
