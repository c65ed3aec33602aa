// SPDX-License-Identifier: MIT
// The Modbus input registers: every figure the metrics endpoint serves, each
// twice, as a big-endian float32 pair and as a scaled unsigned 32-bit pair,
// at addresses fixed by its place in one table. Figures are only ever
// added at the end, with kVersion raised; none moves or goes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vibration_metrics.h"

namespace kestrane::fleet::modbus_map {

inline constexpr uint16_t kVersion = 1;
// Figure i: its float32 at kFloatBase + 2i, its integer at kIntegerBase + 2i,
// each the high word first.
inline constexpr uint16_t kFloatBase = 0;
inline constexpr uint16_t kIntegerBase = 1000;
// What a figure not yet known reads as (no whole window, a band above half the rate).
inline constexpr uint32_t kNoValue = 0xFFFFFFFF;

struct Figure {
  std::string name;
  std::string unit;          // of the float
  double scale;              // the integer is the value times this, rounded ...
  std::string integer_unit;  // ... and so in this unit
  bool counter;              // counters wrap at 2^32 where gauges stop short of kNoValue
  std::string what;
  std::function<std::optional<double>(const VibrationMetrics&)> value;
};

const std::vector<Figure>& Figures();

// How many input registers a mapping holds, the gap between the two encodings included.
size_t RegisterCount();
// Whether `count` registers from `address` lie within one encoding's figures.
bool Served(unsigned address, unsigned count);
// Every figure, encoded both ways, into `registers` (RegisterCount() long).
void Fill(const VibrationMetrics& metrics, std::span<uint16_t> registers);
// The map as a Markdown table, as the docs show it.
std::string Markdown();

}  // namespace kestrane::fleet::modbus_map
