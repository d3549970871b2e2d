// One packet through the G.711 frame helpers and through the tone detector. Each benchmark also
// reports the heap allocations it made per packet ("allocs"), which must be 0.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "media/G711.h"
#include "media/ToneConstants.h"
#include "media/ToneDetector.h"

namespace {

std::atomic<long> Allocations{0};

using TPacket = std::array<int16_t, vox::PacketSamples>;

// One second of packets: key "5" for 200 ms, then a pause, under low noise, at -10 dBm0 per tone;
// or (Key false) speech-band noise of varying level.
std::vector<TPacket> Packets(bool key) {
  std::vector<TPacket> packets(50);
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
  };
  const double amplitude = vox::ZeroDbm0Peak * std::pow(10.0, -10.0 / 20);
  for (std::size_t p = 0; p < packets.size(); ++p)
    for (std::size_t i = 0; i < vox::PacketSamples; ++i) {
      const double t = static_cast<double>(p * vox::PacketSamples + i) / vox::ToneSampleRate;
      double v = 30 * noise();
      if (key && p % 25 < 10)
        v += amplitude * (std::sin(2 * std::numbers::pi * 770 * t) + std::sin(2 * std::numbers::pi * 1336 * t));
      if (!key) v += 3000 * (1 + std::sin(2 * std::numbers::pi * 3 * t)) * noise();
      packets[p][i] = static_cast<int16_t>(std::lround(v));
    }
  return packets;
}

void ReportAllocations(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(Allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_EncodeFrameALaw(benchmark::State& state) {
  const std::vector<TPacket> packets = Packets(false);
  std::array<uint8_t, vox::PacketSamples> alaw{};
  std::size_t next = 0;
  const long before = Allocations.load();
  for (auto _ : state) {
    vox::EncodeFrameALaw(packets[next], alaw);
    benchmark::DoNotOptimize(alaw.data());
    next = next + 1 == packets.size() ? 0 : next + 1;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_EncodeFrameALaw);

void BM_DecodeFrameALaw(benchmark::State& state) {
  std::vector<std::array<uint8_t, vox::PacketSamples>> wire(50);
  const std::vector<TPacket> packets = Packets(false);
  for (std::size_t p = 0; p < wire.size(); ++p) vox::EncodeFrameALaw(packets[p], wire[p]);
  TPacket samples{};
  std::size_t next = 0;
  const long before = Allocations.load();
  for (auto _ : state) {
    vox::DecodeFrameALaw(wire[next], samples);
    benchmark::DoNotOptimize(samples.data());
    next = next + 1 == wire.size() ? 0 : next + 1;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_DecodeFrameALaw);

// DetectDigit on packets of a key press and pause (Arg 1) or of noise (Arg 0), one line's state.
void BM_DetectDigit(benchmark::State& state) {
  const std::vector<TPacket> packets = Packets(state.range(0) != 0);
  vox::TToneDetectorState detector;
  std::size_t next = 0;
  long reports = 0;
  const long before = Allocations.load();
  for (auto _ : state) {
    const std::string digit = vox::DetectDigit(detector, packets[next]);
    reports += static_cast<long>(digit.size());
    benchmark::DoNotOptimize(digit.data());
    next = next + 1 == packets.size() ? 0 : next + 1;
  }
  ReportAllocations(state, before);
  state.counters["reports"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DetectDigit)->Arg(1)->Arg(0);

}  // namespace

// Counts every heap allocation of the program. (The replacement pair is malloc/free on purpose.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

BENCHMARK_MAIN();
