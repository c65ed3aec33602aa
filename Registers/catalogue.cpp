// SPDX-License-Identifier: MIT
#include "catalogue.h"

#include <cctype>
#include <cstdio>

#include "adxl345.h"

namespace kestrane::catalogue {

namespace {

using adxl345::Access;

// Reserved and unmapped addresses share the empty text, and the reserved row of the list relies on
// that.
constexpr std::string_view TypeText(Access access) {
  switch (access) {
    case Access::kReadOnly:
      return "R";
    case Access::kReadWrite:
      return "R/W";
    default:
      return "";
  }
}

// A list row of a mapped register: its name and type come from the register
// table; the selector spells it the same unless told otherwise.
constexpr Row Mapped(uint8_t address, std::string_view description, std::string_view selector_name = {}) {
  // Find gives null for the reserved range and beyond the map. Because the rows are built as
  // constants, passing such an address here stops compilation instead of failing at run time.
  const adxl345::Register& reg = *adxl345::Find(address);
  return {reg.name, TypeText(reg.access), description, selector_name.empty() ? reg.name : selector_name};
}

namespace r = adxl345;

// A row's position is its address: the functions below convert by arithmetic alone, so rows must
// stay in ascending address order without gaps. DATAX0, register 50, has to be row 23 because 23 +
// 27 = 50. Leaving a row out would still compile, shifting the later ones and leaving the last
// blank.
constexpr std::array<Row, kListRows> kRows{{
    Mapped(r::kRegDevId, "Device ID"),
    {"Reserved", TypeText(Access::kReserved), "Reserved; do not access", ""},
    Mapped(r::kRegThreshTap, "Tap threshold"),
    Mapped(r::kRegOfsX, "X-axis offset"),
    Mapped(r::kRegOfsY, "Y-axis offset"),
    Mapped(r::kRegOfsZ, "Z-axis offset"),
    Mapped(r::kRegDur, "Tap duration"),
    Mapped(r::kRegLatent, "Tap latency"),
    Mapped(r::kRegWindow, "Tap window"),
    Mapped(r::kRegThreshAct, "Activity threshold"),
    Mapped(r::kRegThreshInact, "Inactivity threshold"),
    Mapped(r::kRegTimeInact, "Inactivity time"),
    Mapped(r::kRegActInactCtl, "Axis enable control for activity and inactivity detection"),
    Mapped(r::kRegThreshFf, "Free-fall threshold"),
    Mapped(r::kRegTimeFf, "Free-fall time"),
    Mapped(r::kRegTapAxes, "Axis control for single tap/double tap"),
    Mapped(r::kRegActTapStatus, "Source of single tap/double tap"),
    Mapped(r::kRegBwRate, "Data rate and power mode control"),
    Mapped(r::kRegPowerCtl, "Power-saving features control"),
    Mapped(r::kRegIntEnable, "Interrupt enable control"),
    Mapped(r::kRegIntMap, "Interrupt mapping control"),
    Mapped(r::kRegIntSource, "Source of interrupts"),
    Mapped(r::kRegDataFormat, "Data format control"),
    Mapped(r::kRegDataX0, "X-Axis Data 0", "DATA_X0"),
    Mapped(r::kRegDataX1, "X-Axis Data 1", "DATA_X1"),
    Mapped(r::kRegDataY0, "Y-Axis Data 0", "DATA_Y0"),
    Mapped(r::kRegDataY1, "Y-Axis Data 1", "DATA_Y1"),
    Mapped(r::kRegDataZ0, "Z-Axis Data 0", "DATA_Z0"),
    Mapped(r::kRegDataZ1, "Z-Axis Data 1", "DATA_Z1"),
    Mapped(r::kRegFifoCtl, "FIFO control"),
    Mapped(r::kRegFifoStatus, "FIFO status"),
}};

constexpr int kSelectorOffset = 28;  // index n names register n + 28
constexpr int kListOffset = 27;      // row r names register r + 27

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because toupper is undefined for a negative char other than EOF.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::array<Row, kListRows>& Rows() { return kRows; }

uint8_t SelectorIndexToAddress(int index) {
  return index == 0 ? 0 : static_cast<uint8_t>(index + kSelectorOffset);
}

uint8_t ListRowToAddress(int row) { return row == 0 ? 0 : static_cast<uint8_t>(row + kListOffset); }

std::string SelectorText(int index) {
  // The selector has no reserved entry, so after index 0 it runs one behind the list: index 17
  // takes row 18, POWER_CTL. The index must not exceed 29, which is the last row, 30.
  const int row = index == 0 ? 0 : index + 1;
  char text[40];
  // The explicit precision bounds the copy, since a string_view does not promise a terminating
  // null. The longest name has 14 characters, so the text fits the buffer easily.
  std::snprintf(text, sizeof text, "%02d : %.*s", SelectorIndexToAddress(index),
                static_cast<int>(kRows[row].selector_name.size()), kRows[row].selector_name.data());
  return text;
}

std::string NumText(int row) {
  if (row == 0) return "0";
  if (row == kReservedRow) return "1~28";
  return std::to_string(ListRowToAddress(row));
}

std::optional<int> RowForAddress(uint8_t address) {
  if (address == 0) return 0;
  // The subtraction is done in int, so low addresses go negative instead of wrapping: 5 gives -22
  // and 28 gives 1, both refused below, while 57 gives 30, the last row, and 58 gives 31, refused.
  const int row = address - kListOffset;
  if (row <= kReservedRow || row >= kListRows) return std::nullopt;
  return row;
}

std::optional<uint8_t> AddressForName(std::string_view name) {
  for (int row = 0; row < kListRows; ++row) {
    // The reserved row's empty selector name would match an empty argument and return 28.
    if (row == kReservedRow) continue;
    if (SameIgnoringCase(name, kRows[row].name) || SameIgnoringCase(name, kRows[row].selector_name)) {
      return ListRowToAddress(row);
    }
  }
  return std::nullopt;
}

}  // namespace kestrane::catalogue
