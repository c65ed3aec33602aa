// SPDX-License-Identifier: MIT
// The capture's CSV and JSON rows, written straight as text, hold what a
// JSON writer would for the same values: a program reads the same numbers.
#include "capture_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sample_text.h"
#include "units.h"

namespace kestrane::tool {
namespace {

constexpr double kCountsPerG = 256;        // 10 bits at +-2 g
constexpr double kUtcS = 1'798'761'600.0;  // 2027-01-01T00:00:00Z

struct Case {
  Units units;
  double t;
  int16_t count;
};

// What the JSON writer prints for the row the capture means.
Record Expected(const Case& c, const G_Sensor_Sample& s, bool wall_clock) {
  const UnitScale& unit = ScaleOf(c.units);
  const double scale = std::pow(10.0, unit.decimals);
  const auto value = [&](int16_t count) {
    return c.units == Units::kRaw ? Record(count)
                                  : Record(std::round(count * unit.per_g / kCountsPerG * scale) / scale);
  };
  Record row;
  row["n"] = s.n;
  row["t"] = std::round(c.t * 1e6) / 1e6;
  if (wall_clock) row["utc"] = IsoUtc(kUtcS + c.t);
  row["x"] = value(s.x);
  row["y"] = value(s.y);
  row["z"] = value(s.z);
  return row;
}

std::string Written(Format format, const Case& c, const G_Sensor_Sample& s, bool wall_clock) {
  CaptureOptions options;
  options.units = c.units;
  options.wall_clock = wall_clock;
  CaptureRows rows(format, options);
  rows.Sample(s, {c.t, kUtcS + c.t, 800, 1 / kCountsPerG});
  std::ostringstream out;
  rows.WriteTo(out, "the test's stream");
  return out.str();
}

TEST(CaptureRowsTest, RowsSayWhatAJsonWriterSays) {
  const Case cases[] = {
      {Units::kRaw, 0, 0},
      {Units::kRaw, 0.00125, -512},
      {Units::kRaw, 100000, 511},
      {Units::kG, 0.0003125, 1},
      {Units::kG, 1.0, -1},
      {Units::kG, 12.5, 255},
      {Units::kG, 86399.999999, 3},
      {Units::kMetresPerSecond2, 0.0123456, -4096},
      {Units::kMetresPerSecond2, 7.25, 77},
      {Units::kG, 0.00001, 1},
      {Units::kMetresPerSecond2, 3599.0000005, -3},
  };
  for (const Case& c : cases) {
    const G_Sensor_Sample s{1234567, c.count, static_cast<int16_t>(-c.count),
                            static_cast<int16_t>(c.count / 2), 0};
    for (const bool wall_clock : {false, true}) {
      const Record expected = Expected(c, s, wall_clock);
      const std::string json = Written(Format::kJson, c, s, wall_clock);
      EXPECT_EQ(json.back(), '\n');
      EXPECT_EQ(Record::parse(json), expected) << json;
      // The CSV row read back as its JSON line is.
      std::string header, row;
      for (const auto& [key, value] : expected.items()) header += (header.empty() ? "" : ",") + key;
      std::istringstream csv(Written(Format::kCsv, c, s, wall_clock));
      ASSERT_TRUE(std::getline(csv, row));
      EXPECT_EQ(row, header);
      ASSERT_TRUE(std::getline(csv, row));
      std::istringstream fields(row);
      for (const auto& [key, value] : expected.items()) {
        std::string field;
        ASSERT_TRUE(std::getline(fields, field, ',')) << row;
        if (value.is_string()) {
          EXPECT_EQ(field, value.get<std::string>());
        } else {
          EXPECT_EQ(Record::parse(field), value) << key << " in " << row;
        }
      }
    }
  }
}

// Every value a row can hold, each count of 13 bits in each unit and the
// times of a day's samples at the fastest lossless rate, is written in its
// shortest form, which reads back as the very same double. (The JSON writer
// sometimes adds digits: 3.4212920000000002 for 3.421292.)
TEST(CaptureRowsTest, EveryValueIsWrittenShortAndReadsBackTheSame) {
  const auto check = [](double value, int decimals) -> std::string {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    std::string written;
    AppendJsonNumber(written, rounded, decimals);
    const size_t point = written.find('.');
    const size_t places = point == std::string::npos ? 0 : written.size() - point - 1;
    if (std::strtod(written.c_str(), nullptr) == rounded && places >= 1 &&
        places <= static_cast<size_t>(decimals))
      return "";
    return written + " for " + Record(rounded).dump();
  };
  int wrong = 0;
  for (int count = -4096; count < 4096; ++count) {
    for (const Units units : {Units::kG, Units::kMetresPerSecond2}) {
      const std::string bad = check(count * ScaleOf(units).per_g / kCountsPerG, ScaleOf(units).decimals);
      if (!bad.empty() && wrong++ < 5) ADD_FAILURE() << bad;
    }
  }
  for (int n = 0; n < 24 * 3600 * 800; n += 7) {
    const std::string bad = check(n / 800.0 * 1.0000123, kMicrosecondDecimals);
    if (!bad.empty() && wrong++ < 5) ADD_FAILURE() << bad;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(CaptureRowsTest, AGapKeepsItsPlaceAmongTheRowsAndTheHeaderComesOnce) {
  CaptureOptions options;
  CaptureRows rows(Format::kCsv, options);
  rows.Sample({0, 1, 2, 3, 0}, {0, kUtcS, 800});
  rows.Gap(1, 2);
  rows.Sample({3, 4, 5, 6, 0}, {0.00375, kUtcS, 800});
  std::ostringstream out;
  rows.WriteTo(out, "the test's stream");
  rows.Sample({4, 7, 8, 9, 0}, {0.005, kUtcS, 800});
  rows.WriteTo(out, "the test's stream");
  EXPECT_EQ(out.str(),
            "n,t,x,y,z\n0,0.0,1,2,3\n# gap: 2 samples lost, n 1 to 2\n3,0.00375,4,5,6\n4,0.005,7,8,9\n");
}

}  // namespace
}  // namespace kestrane::tool
