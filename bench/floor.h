// SPDX-License-Identifier: MIT
// The floor of a capture's CPU: what a poller in user space must spend, the
// sleeps and wakes the capture needs and nothing else. Each consumer's CPU is
// judged as a ratio to it, measured in the same run, since the cost of a wake
// moves with the machine.
#pragma once

namespace kestrane::bench {

// A bare loop of a capture's waits at `rate_hz` for `seconds`, on the calling
// thread: a wake on the tool's schedule of FIFO reads, a sleep through each of
// the read's two status reads, and per sample a sleep through the first byte
// of its block read and one through each byte after; every sleep as long as
// that bus time, with the finest timer slack. Its CPU as a share of one core.
double FloorCpuShare(double rate_hz, double seconds);

// Wakes a second of that loop takes at `rate_hz`.
double FloorWakesPerSecond(double rate_hz);

// The CPU time a process's live threads have had, to the nanosecond (the
// kernel's clock ticks in /proc/PID/stat are 10 ms coarse).
double CpuSecondsOf(int pid);

}  // namespace kestrane::bench
