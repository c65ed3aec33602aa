#include "catalogue.h"

#include <cctype>
#include <cstdio>

namespace kestrane::catalogue {

namespace {

constexpr std::array<Row, kListRows> kRows{{
    {"DEVID", "R", "Device ID", "DEVID"},
    {"Reserved", "", "Reserved; do not access", ""},
    {"THRESH_TAP", "R/W", "Tap threshold", "THRESH_TAP"},
    {"OFSX", "R/W", "X-axis offset", "OFSX"},
    {"OFSY", "R/W", "Y-axis offset", "OFSY"},
    {"OFSZ", "R/W", "Z-axis offset", "OFSZ"},
    {"DUR", "R/W", "Tap duration", "DUR"},
    {"Latent", "R/W", "Tap latency", "Latent"},
    {"Window", "R/W", "Tap window", "Window"},
    {"THRESH_ACT", "R/W", "Activity threshold", "THRESH_ACT"},
    {"THRESH_INACT", "R/W", "Inactivity threshold", "THRESH_INACT"},
    {"TIME_INACT", "R/W", "Inactivity time", "TIME_INACT"},
    {"ACT_INACT_CTL", "R/W", "Axis enable control for activity and inactivity detection",
     "ACT_INACT_CTL"},
    {"THRESH_FF", "R/W", "Free-fall threshold", "THRESH_FF"},
    {"TIME_FF", "R/W", "Free-fall time", "TIME_FF"},
    {"TAP_AXES", "R/W", "Axis control for single tap/double tap", "TAP_AXES"},
    {"ACT_TAP_STATUS", "R", "Source of single tap/double tap", "ACT_TAP_STATUS"},
    {"BW_RATE", "R/W", "Data rate and power mode control", "BW_RATE"},
    {"POWER_CTL", "R/W", "Power-saving features control", "POWER_CTL"},
    {"INT_ENABLE", "R/W", "Interrupt enable control", "INT_ENABLE"},
    {"INT_MAP", "R/W", "Interrupt mapping control", "INT_MAP"},
    {"INT_SOURCE", "R", "Source of interrupts", "INT_SOURCE"},
    {"DATA_FORMAT", "R/W", "Data format control", "DATA_FORMAT"},
    {"DATAX0", "R", "X-Axis Data 0", "DATA_X0"},
    {"DATAX1", "R", "X-Axis Data 1", "DATA_X1"},
    {"DATAY0", "R", "Y-Axis Data 0", "DATA_Y0"},
    {"DATAY1", "R", "Y-Axis Data 1", "DATA_Y1"},
    {"DATAZ0", "R", "Z-Axis Data 0", "DATA_Z0"},
    {"DATAZ1", "R", "Z-Axis Data 1", "DATA_Z1"},
    {"FIFO_CTL", "R/W", "FIFO control", "FIFO_CTL"},
    {"FIFO_STATUS", "R", "FIFO status", "FIFO_STATUS"},
}};

constexpr int kSelectorOffset = 28;  // index n names register n + 28
constexpr int kListOffset = 27;      // row r names register r + 27

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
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
  const int row = index == 0 ? 0 : index + 1;
  char text[40];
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
  const int row = address - kListOffset;
  if (row <= kReservedRow || row >= kListRows) return std::nullopt;
  return row;
}

std::optional<uint8_t> AddressForName(std::string_view name) {
  for (int row = 0; row < kListRows; ++row) {
    if (row == kReservedRow) continue;
    if (SameIgnoringCase(name, kRows[row].name) || SameIgnoringCase(name, kRows[row].selector_name)) {
      return ListRowToAddress(row);
    }
  }
  return std::nullopt;
}

}  // namespace kestrane::catalogue
