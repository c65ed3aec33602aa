// SPDX-License-Identifier: MIT
#include "floor.h"

#include <sys/prctl.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "capture.h"
#include "piix4_smbus.h"

namespace kestrane::bench {

namespace {

namespace piix4 = kestrane::piix4;

// One is the smallest slack that can be asked for: passing 0 to PR_SET_TIMERSLACK restores the
// thread's default slack instead.
constexpr unsigned long kFinestSlackNs = 1;
constexpr int kStatusReads = 2;  // FIFO_STATUS and INT_SOURCE before each drain
constexpr int kSampleBytes = 6;

uint64_t NowNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// The deadline is absolute, so one already past returns at once and a late loop catches up.
void SleepUntilNs(uint64_t deadline_ns) {
  const timespec deadline{static_cast<time_t>(deadline_ns / 1'000'000'000u),
                          static_cast<long>(deadline_ns % 1'000'000'000u)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

// Sleeps through `bits` of bus time from now.
void SleepThrough(uint64_t bits) { SleepUntilNs(NowNs(CLOCK_MONOTONIC) + bits * piix4::kBitTimeNs); }

}  // namespace

// Each poll costs its own wake plus one per status read, three in all, and each sample six more:
// at 800 Hz the samples alone make 4800.
double FloorWakesPerSecond(double rate_hz) {
  return 1 / tool::PollSeconds(rate_hz) * (1 + kStatusReads) + rate_hz * kSampleBytes;
}

// Sums the first schedstat field, nanoseconds on the CPU, over the threads listed now. Gives NaN,
// not zero, if none could be read, as when the process is gone.
double CpuSecondsOf(int pid) {
  // Each thread's own: a process's schedstat is its main thread's alone.
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  unsigned long long total_ns = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    FILE* stat = std::fopen((task.path() / "schedstat").c_str(), "r");
    unsigned long long ns = 0;
    // A thread may exit between the listing and the open; it is then skipped.
    if (stat != nullptr && std::fscanf(stat, "%llu", &ns) == 1) {
      total_ns += ns;
      any = true;
    }
    if (stat != nullptr) std::fclose(stat);
  }
  return any ? static_cast<double>(total_ns) / 1e9 : std::nan("");
}

double FloorCpuShare(double rate_hz, double seconds) {
  // Slack belongs to the calling thread, so its own value is kept and put back at the end.
  const int own_slack = prctl(PR_GET_TIMERSLACK);
  prctl(PR_SET_TIMERSLACK, kFinestSlackNs);
  const uint64_t poll_ns = static_cast<uint64_t>(std::llround(tool::PollSeconds(rate_hz) * 1e9));
  const uint64_t start_ns = NowNs(CLOCK_MONOTONIC);
  const uint64_t end_ns = start_ns + static_cast<uint64_t>(std::llround(seconds * 1e9));
  const uint64_t cpu_start_ns = NowNs(CLOCK_THREAD_CPUTIME_ID);
  double made = 0, taken = 0;  // samples the part made, and the loop took
  // Deadlines step from the start time, not from the last wake, so lateness does not add up.
  for (uint64_t read_ns = start_ns + poll_ns; read_ns < end_ns; read_ns += poll_ns) {
    SleepUntilNs(read_ns);
    for (int i = 0; i < kStatusReads; ++i)
      SleepThrough(piix4::TransactionBits(piix4::kProtocolByteData, true, true));
    made = static_cast<double>(read_ns - start_ns) / 1e9 * rate_hz;
    // Only whole samples are taken and the fraction carries over: with 2.5 made, two are taken; at
    // 5.0, three more.
    for (; taken + 1 <= made; ++taken) {
      SleepThrough(piix4::BlockReadFirstByteBits());
      for (int byte = 1; byte < kSampleBytes; ++byte) SleepThrough(piix4::kBitsPerByte);
    }
  }
  const double cpu_s = static_cast<double>(NowNs(CLOCK_THREAD_CPUTIME_ID) - cpu_start_ns) / 1e9;
  // Wall time runs to the real end, since the last reads may finish after end_ns.
  const double wall_s = static_cast<double>(NowNs(CLOCK_MONOTONIC) - start_ns) / 1e9;
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(own_slack));
  return cpu_s / wall_s;
}

}  // namespace kestrane::bench
