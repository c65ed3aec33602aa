// SPDX-License-Identifier: MIT
#include "command.h"
#include "declare.h"

namespace kestrane::tool::cli {

namespace {

constexpr Command kCommands[] = {
    {"info", "Driver, device ID, measurement, range and output rate", DeclareInfo},
    {"get", "Read one register", DeclareGet},
    {"set", "Write one register", DeclareSet},
    {"dump", "Every register with its value and meaning", DeclareDump},
    {"watch", "X, Y and Z, one line per sample", DeclareWatch},
    {"selftest", "The datasheet's self-test: each axis's output change in its limits", DeclareSelfTest},
    {"calibrate", "Flat offset calibration: compute and write OFSX, OFSY, OFSZ", DeclareCalibrate},
    {"capture", "Every sample at a chosen rate, through the sensor's FIFO", DeclareCapture},
    {"record", "A capture kept in rotating files, or only the seconds around events", DeclareRecord},
    {"spectrum", "The frequency content of one axis, from one lossless capture", DeclareSpectrum},
    {"shock", "Recorded shocks in the field's terms: peak, delta-V, half-sine, drop height, SRS",
     DeclareShock},
    {"events", "Taps, double taps, activity, inactivity and free fall, as the sensor detects them",
     DeclareEvents},
    {"save", "Every writable register into a snapshot file", DeclareSave},
    {"restore", "A snapshot file back into the sensor, each register verified", DeclareRestore},
    {"diff", "The registers that differ between two snapshots, or a snapshot and the sensor", DeclareDiff},
    {"sim", "The simulated sensor", DeclareSim},
    {"daemon", "What kestrane-gsensord serves: its clients, their captures, queues and losses",
     DeclareDaemon},
};

}  // namespace

std::span<const Command> Commands() { return kCommands; }

}  // namespace kestrane::tool::cli
