// The platform's periodic 20 ms pulse: how regularly does a waiter wake? Reports the median,
// 99th percentile and largest deviation of the intervals from 20 ms, and the drift of the
// whole run from its nominal length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/Timers.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t PeriodMs = 20;
constexpr int Pulses = 250;  // 5 s

void PeriodicPulseCadence(benchmark::State& state) {
  for (auto _ : state) {
    vox::TAutoResetEvent pulse;
    std::vector<double> intervalsUs;
    intervalsUs.reserve(Pulses);
    const vox::TTimerId timer = vox::StartPeriodicPulse(PeriodMs, pulse);
    pulse.WaitFor(1000);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    for (int i = 0; i < Pulses; ++i) {
      pulse.WaitFor(1000);
      const Clock::time_point now = Clock::now();
      intervalsUs.push_back(std::chrono::duration<double, std::micro>(now - last).count());
      last = now;
    }
    vox::StopTimer(timer);
    const double totalMs = std::chrono::duration<double, std::milli>(last - start).count();

    std::vector<double> deviation;
    for (double us : intervalsUs) deviation.push_back(std::fabs(us - PeriodMs * 1000.0));
    std::sort(deviation.begin(), deviation.end());
    state.counters["median_dev_us"] = deviation[deviation.size() / 2];
    state.counters["p99_dev_us"] = deviation[deviation.size() * 99 / 100];
    state.counters["max_dev_us"] = deviation.back();
    state.counters["drift_ms"] = totalMs - Pulses * PeriodMs;
  }
}

}  // namespace

BENCHMARK(PeriodicPulseCadence)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
