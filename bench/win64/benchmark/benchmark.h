// SPDX-License-Identifier: MIT
// The part of Google Benchmark's interface that library_bench.cpp uses, for
// the Windows cross build: Debian ships Google Benchmark for the build
// machine only. Same measurement: iterations grow until a run lasts at least
// kMinTime, wall-clock time per iteration is reported, and rate counters are
// divided by the run's time. Repetitions and aggregates are left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchmark {

struct Counter {
  enum Flags { kDefaults = 0, kIsRate = 1, kInvert = 2 };
  Counter(double v = 0, int f = kDefaults) : value(v), flags(f) {}
  double value;
  int flags;
};

class State {
 public:
  explicit State(int64_t iterations) : iterations_(iterations) {}

  struct Value {
    ~Value() {}  // user-provided, so `for (auto _ : state)` draws no unused warning
  };
  struct Iterator {
    State* state;
    int64_t left;
    bool operator!=(const Iterator&) const {
      if (left > 0) return true;
      state->Stop();
      return false;
    }
    void operator++() { --left; }
    Value operator*() const { return {}; }
  };
  Iterator begin() {
    start_ = std::chrono::steady_clock::now();
    return {this, skipped_ ? 0 : iterations_};
  }
  Iterator end() { return {this, 0}; }

  int64_t iterations() const { return iterations_; }
  void SkipWithError(const char* message) {
    skipped_ = true;
    error_ = message;
  }

  std::map<std::string, Counter> counters;

  double seconds() const { return seconds_; }
  bool skipped() const { return skipped_; }
  const std::string& error() const { return error_; }

 private:
  void Stop() { seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  int64_t iterations_;
  std::chrono::steady_clock::time_point start_;
  double seconds_ = 0;
  bool skipped_ = false;
  std::string error_;
};

template <typename T>
inline void DoNotOptimize(T&& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

namespace internal {

struct Benchmark {
  std::string name;
  std::function<void(State&)> run;
  Benchmark* UseRealTime() { return this; }  // wall-clock time is all this runner measures
};

inline std::vector<Benchmark>& Registry() {
  static std::vector<Benchmark> benchmarks;
  return benchmarks;
}

inline Benchmark* Register(const char* name, void (*run)(State&)) {
  Registry().reserve(64);  // keeps the returned pointers valid
  Registry().push_back({name, run});
  return &Registry().back();
}

inline int RunAll() {
  constexpr double kMinTime = 0.5;
  std::printf("%-28s %14s %12s  %s\n", "Benchmark", "Time", "Iterations", "Counters");
  for (const Benchmark& benchmark : Registry()) {
    for (int64_t iterations = 1;; iterations *= 10) {
      State state(iterations);
      benchmark.run(state);
      if (state.skipped()) {
        std::printf("%-28s ERROR: %s\n", benchmark.name.c_str(), state.error().c_str());
        break;
      }
      if (state.seconds() < kMinTime && iterations < (int64_t{1} << 40)) continue;
      std::printf("%-28s %11.1f ns %12lld ", benchmark.name.c_str(),
                  state.seconds() * 1e9 / static_cast<double>(iterations),
                  static_cast<long long>(iterations));
      for (const auto& [name, counter] : state.counters) {
        double value = counter.value;
        if (counter.flags & Counter::kIsRate) value /= state.seconds();
        if (counter.flags & Counter::kInvert) value = 1.0 / value;
        std::printf(" %s=%.5g", name.c_str(), value);
      }
      std::printf("\n");
      break;
    }
  }
  return 0;
}

}  // namespace internal
}  // namespace benchmark

#define BENCHMARK_CONCAT2(a, b) a##b
#define BENCHMARK_CONCAT(a, b) BENCHMARK_CONCAT2(a, b)
#define BENCHMARK(fn)                                                         \
  [[maybe_unused]] static ::benchmark::internal::Benchmark* BENCHMARK_CONCAT( \
      benchmark_registered_, __LINE__) = ::benchmark::internal::Register(#fn, fn)
#define BENCHMARK_MAIN() \
  int main() { return ::benchmark::internal::RunAll(); }
