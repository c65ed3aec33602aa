// SPDX-License-Identifier: MIT
#include "decode.h"

#include <cstdio>
#include <vector>

#include "adxl345.h"

namespace kestrane::tool {

using namespace kestrane::adxl345;

namespace {

// The register table's scales, in the units the decoded text shows.
constexpr double kMgPerG = 1000;
constexpr double kMsPerS = 1000;
constexpr double kThresholdMgPerCount = kThresholdGPerCount * kMgPerG;  // 62.5
constexpr double kOffsetMgPerCount = kOffsetGPerCount * kMgPerG;        // 15.625
constexpr double kDurMsPerCount = kDurSPerCount * kMsPerS;              // 0.625
constexpr double kLatentMsPerCount = kLatentSPerCount * kMsPerS;        // 1.25
constexpr double kTimeFfMsPerCount = kTimeFfSPerCount * kMsPerS;        // 5
constexpr int kAxisWordBits = 16;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Join(const std::vector<std::string>& parts, const char* none) {
  if (parts.empty()) return none;
  std::string joined;
  for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

std::string Interrupts(uint8_t value) {
  static constexpr std::pair<uint8_t, const char*> kBits[] = {
      {kIntDataReady, "DATA_READY"}, {kIntSingleTap, "SINGLE_TAP"},  {kIntDoubleTap, "DOUBLE_TAP"},
      {kIntActivity, "Activity"},    {kIntInactivity, "Inactivity"}, {kIntFreeFall, "FREE_FALL"},
      {kIntWatermark, "Watermark"},  {kIntOverrun, "Overrun"}};
  std::vector<std::string> set;
  for (const auto& [bit, name] : kBits) {
    if (value & bit) set.emplace_back(name);
  }
  return Join(set, "none");
}

// "act XZ", "tap none".
std::string Axes(uint8_t value, const char* label) {
  std::string axes;
  if (value & kAxisBitX) axes += 'X';
  if (value & kAxisBitY) axes += 'Y';
  if (value & kAxisBitZ) axes += 'Z';
  return std::string(label) + " " + (axes.empty() ? "none" : axes);
}

std::string PowerCtl(uint8_t value) {
  static constexpr const char* kWakeupHz[] = {"8 Hz", "4 Hz", "2 Hz", "1 Hz"};
  std::vector<std::string> parts{(value & kPowerCtlMeasure) ? "measure" : "standby"};
  if (value & kPowerCtlLink) parts.emplace_back("link");
  if (value & kPowerCtlAutoSleep) parts.emplace_back("auto sleep");
  if (value & kPowerCtlSleep) parts.emplace_back("sleep");
  if (value & (kPowerCtlAutoSleep | kPowerCtlSleep)) {
    parts.push_back(std::string("wakeup ") + kWakeupHz[value & kPowerCtlWakeupMask]);
  }
  return Join(parts, "");
}

std::string DataFormat(uint8_t value) {
  std::vector<std::string> parts{DescribeRange(value),
                                 (value & kDataFormatJustify) ? "left-justified" : "right-justified"};
  if (value & kDataFormatSelfTest) parts.emplace_back("self-test");
  if (value & kDataFormatSpi3Wire) parts.emplace_back("3-wire SPI");
  if (value & kDataFormatIntInvert) parts.emplace_back("interrupts active low");
  return Join(parts, "");
}

std::string FifoCtl(uint8_t value) {
  static constexpr const char* kModes[] = {"bypass", "FIFO", "stream", "trigger"};
  return std::string(kModes[(value & kFifoModeMask) >> kFifoModeShift]) + ", trigger on " +
         ((value & kFifoTriggerInt2) ? "INT2" : "INT1") + ", " + std::to_string(value & kFifoSamplesMask) +
         " samples";
}

}  // namespace

std::string DescribeRange(uint8_t data_format) {
  return "+-" + std::to_string(RangeG(data_format)) + " g, " +
         ((data_format & kDataFormatFullRes) ? "full resolution" : "10-bit");
}

// As the datasheet writes them: 12.5, not 12; 3.13, not 3.12; 0.10, not 0.0976562.
std::string DatasheetRate(uint8_t bw_rate) {
  static constexpr const char* kDatasheetRates[] = {"0.10", "0.20", "0.39", "0.78", "1.56", "3.13",
                                                    "6.25", "12.5", "25",   "50",   "100",  "200",
                                                    "400",  "800",  "1600", "3200"};
  return kDatasheetRates[bw_rate & kBwRateRateMask];
}

std::string DescribeRate(uint8_t bw_rate) { return DatasheetRate(bw_rate) + " Hz"; }

double AxisCountsPerG(uint8_t data_format) {
  const int shift = (data_format & kDataFormatJustify) ? kAxisWordBits - OutputWidth(data_format) : 0;
  return CountsPerG(data_format) * static_cast<double>(1 << shift);
}

std::string DecodeRegister(uint8_t reg, uint8_t value) {
  switch (reg) {
    case kRegDevId:
      return value == kDeviceId ? "ADXL345" : "unexpected device ID (0xE5 expected)";
    case kRegThreshTap:
    case kRegThreshAct:
    case kRegThreshInact:
    case kRegThreshFf:
      return Format("%.1f mg", value * kThresholdMgPerCount);
    case kRegOfsX:
    case kRegOfsY:
    case kRegOfsZ:
      return Format("%+.1f mg", static_cast<int8_t>(value) * kOffsetMgPerCount);
    case kRegDur:
      return value == 0 ? "tap off" : Format("%.3f ms", value * kDurMsPerCount);
    case kRegLatent:
    case kRegWindow:
      return value == 0 ? "double tap off" : Format("%.2f ms", value * kLatentMsPerCount);
    case kRegTimeInact:
      return std::to_string(value) + " s";
    case kRegActInactCtl:
      return std::string((value & kActInactCtlActAc) ? "activity ac" : "activity dc") + ", " +
             Axes(value >> kActivityAxesShift, "act") + "; " +
             ((value & kActInactCtlInactAc) ? "inactivity ac" : "inactivity dc") + ", " +
             Axes(value, "inact");
    case kRegTimeFf:
      return Format("%.0f ms", value * kTimeFfMsPerCount);
    case kRegTapAxes:
      return std::string((value & kTapAxesSuppress) ? "suppress, " : "") + Axes(value, "tap");
    case kRegActTapStatus:
      return Axes(value >> kActivityAxesShift, "act") + "; " + Axes(value, "tap") +
             ((value & kActTapStatusAsleep) ? "; asleep" : "");
    case kRegBwRate:
      return DescribeRate(value) + ((value & kBwRateLowPower) ? ", low power" : "");
    case kRegPowerCtl:
      return PowerCtl(value);
    case kRegIntEnable:
    case kRegIntSource:
      return Interrupts(value);
    case kRegIntMap:
      return value == 0 ? "all on INT1" : "on INT2: " + Interrupts(value);
    case kRegDataFormat:
      return DataFormat(value);
    case kRegFifoCtl:
      return FifoCtl(value);
    case kRegFifoStatus:
      return std::to_string(value & kFifoStatusEntriesMask) + " entries" +
             ((value & kFifoStatusTriggered) ? ", triggered" : "");
    default:
      return "";
  }
}

}  // namespace kestrane::tool
