// SPDX-License-Identifier: MIT
// Plain-words meaning of a register value, from the ADXL345 bit fields.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane::tool {

// Empty for registers whose value speaks for itself (the data registers).
std::string DecodeRegister(uint8_t reg, uint8_t value);

// "+-2 g, 10-bit" or "+-16 g, full resolution".
std::string DescribeRange(uint8_t data_format);

// Output data rate, e.g. "100 Hz" or "3.13 Hz".
std::string DescribeRate(uint8_t bw_rate);
// The rate's number alone ("0.10", "12.5", "3200"), as the datasheet writes it.
std::string DatasheetRate(uint8_t bw_rate);

// Raw counts per g of the axis words for this DATA_FORMAT, justification included.
double AxisCountsPerG(uint8_t data_format);

}  // namespace kestrane::tool
