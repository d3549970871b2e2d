// The tone detector: the whole reporting chain against the conditions and limits of
// DetectorConditions (the same table bench/measure_detector prints with more events), and the
// single-block and multi-block decisions on hand-made blocks.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "DetectorHarness.h"
#include "DetectorSignals.h"
#include "media/G711.h"
#include "media/ToneConstants.h"
#include "media/ToneDetector.h"

namespace vox::detector {
// Test names and messages show a condition by its name.
void PrintTo(const TCondition& condition, std::ostream* out) { *out << condition.Name; }
}  // namespace vox::detector

using namespace vox;
using namespace vox::detector;

namespace {

// 20 presses of every key per key condition; fixed seeds keep the figures the same on every run.
constexpr int PressesPerCondition = 320;

std::string TestName(const testing::TestParamInfo<TCondition>& info) {
  std::string name;  // letters and digits, each other run as one '_'
  for (char c : info.param.Name) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

class DetectorCondition : public testing::TestWithParam<TCondition> {};

TEST_P(DetectorCondition, KeepsItsLimits) {
  const TCondition& c = GetParam();
  TResult r;
  try {
    r = Measure(c, VOXBENCH_BINARY_DIR);
  } catch (const std::exception& e) {
    FAIL() << c.Name << ": " << e.what();  // no flite, espeak-ng or sox is a failure, not a skip
  }
  std::string why;
  EXPECT_TRUE(WithinLimits(r, c.Limits, &why))
      << c.Name << ": " << why << "events " << r.Events << ", exactly once " << r.ExactlyOncePercent()
      << " %, missed " << r.Missed << ", repeated " << r.Repeated << ", wrong keys " << r.WrongKeys
      << ", false keys " << r.FalseKeys << ", busy counts " << r.BusyCounts;
  if (c.Signal == TSignal::Speech || c.Signal == TSignal::Music) EXPECT_GE(r.Seconds, c.Seconds - 1);
  else EXPECT_EQ(r.Events, c.Events);
}

INSTANTIATE_TEST_SUITE_P(Table, DetectorCondition, testing::ValuesIn(DetectorConditions(PressesPerCondition)),
                         TestName);

// One 10 ms block of the given tones (Hz, dBm0), through A-law.
TToneEnergies Block(std::vector<std::pair<double, double>> tones, double phase = 0.3) {
  std::vector<double> signal(ToneBlockSamples, 0.0);
  for (auto [hz, dbm0] : tones) AddSine(signal, 0, ToneBlockSamples, hz, SineAmplitude(dbm0), phase += 1.1);
  const std::vector<int16_t> samples = ThroughPath(signal, TCodecPath::ALaw);
  return ToneEnergies(std::span<const int16_t, ToneBlockSamples>(samples.data(), ToneBlockSamples));
}

constexpr std::array<double, 4> RowHz = {697, 770, 852, 941};
constexpr std::array<double, 4> ColumnHz = {1209, 1336, 1477, 1633};

TEST(DetectTone, EveryKeyPairIsItsKey) {
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c)
      EXPECT_EQ(DetectTone(Block({{RowHz[r], -12}, {ColumnHz[c], -12}})), DtmfKeyOfPair[r][c])
          << RowHz[r] << " + " << ColumnHz[c];
}

TEST(DetectTone, BlocksThatHoldNoKey) {
  EXPECT_EQ(DetectTone(Block({})), NoTone);                                       // silence
  EXPECT_EQ(DetectTone(Block({{852, -10}})), NoTone);                             // a row alone
  EXPECT_EQ(DetectTone(Block({{852, -10}, {941, -10}})), NoTone);                 // two rows
  EXPECT_EQ(DetectTone(Block({{852, -10}, {1477, -10}, {2400, -8}})), NoTone);    // a strong third tone
  EXPECT_EQ(DetectTone(Block({{852, -10}, {1477, -22}})), NoTone);                // column 12 dB down
  EXPECT_EQ(DetectTone(Block({{852, -20}, {1477, -11}})), NoTone);                // column 9 dB up
  EXPECT_EQ(DetectTone(Block({{852, -40}, {1477, -40}})), NoTone);                // below the floor
  EXPECT_EQ(DetectTone(Block({{852, -33}, {1477, -33}})), 9);                     // above it
}

TEST(DetectTone, BusyAndReorderTones) {
  EXPECT_EQ(DetectTone(Block({{400, -20}})), BusyTone);
  EXPECT_EQ(DetectTone(Block({{425, -30}})), BusyTone);
  EXPECT_EQ(DetectTone(Block({{450, -5}})), BusyTone);
  EXPECT_EQ(DetectTone(Block({{480, -15}, {620, -15}})), ReorderTone);
  EXPECT_EQ(DetectTone(Block({{425, -40}})), NoTone);  // below the floor
  EXPECT_EQ(DetectTone(Block({{425, -20}, {1000, -25}})), NoTone);  // not alone
}

// Key "5" in whole 10 ms blocks: 12 blocks, 2 without, 2 more (the same press), 3 without (released),
// 2 blocks (too short), 3 without, 3 blocks (a new press).
TEST(TrackTone, AKeyCountsOnceAfterThreeBlocksAndAgainOnlyAfterThreeWithout) {
  std::vector<double> signal(ToneBlockSamples * 40, 0.0);
  const std::pair<int, int> segments[] = {{0, 12}, {14, 2}, {19, 2}, {24, 3}};  // first block, blocks
  for (auto [first, count] : segments) {
    const auto start = static_cast<std::size_t>(first) * ToneBlockSamples;
    const auto length = static_cast<std::size_t>(count) * ToneBlockSamples;
    AddSine(signal, start, length, 770, SineAmplitude(-15), 0.2);
    AddSine(signal, start, length, 1336, SineAmplitude(-15), 1.0);
  }
  const std::vector<int16_t> samples = ThroughPath(signal, TCodecPath::ALaw);
  TToneDetectorState state;
  std::vector<std::pair<std::size_t, int>> reports;
  for (std::size_t b = 0; b < 40; ++b) {
    const TToneEnergies e =
        ToneEnergies(std::span<const int16_t, ToneBlockSamples>(samples.data() + b * ToneBlockSamples, ToneBlockSamples));
    const int reported = TrackTone(state, DetectTone(e), e);
    if (reported != NoTone) reports.push_back({b, reported});
  }
  const std::vector<std::pair<std::size_t, int>> expected = {{2, 5}, {26, 5}};
  EXPECT_EQ(reports, expected);
}

TEST(DetectDigit, ReportsTextOncePerPressAndBForABusyTone) {
  std::vector<double> signal(PacketSamples * 60, 0.0);
  AddSine(signal, 0, PacketSamples * 10, 941, SineAmplitude(-10), 0);      // "#" for 200 ms
  AddSine(signal, 0, PacketSamples * 10, 1477, SineAmplitude(-10), 0);
  AddSine(signal, PacketSamples * 20, PacketSamples * 25, 425, SineAmplitude(-20), 0);  // busy, 500 ms
  const std::vector<int16_t> samples = ThroughPath(signal, TCodecPath::ALaw);
  TToneDetectorState state;
  std::string reports;
  for (std::size_t p = 0; p < 60; ++p)
    reports += DetectDigit(state, std::span<const int16_t, PacketSamples>(samples.data() + p * PacketSamples, PacketSamples));
  EXPECT_EQ(reports, "#B");
}

// One block passes with 76 % of the power in the pair, but the blocks that would confirm the key
// need more.
TEST(DetectDigit, AThirdToneKeepsAKeyFromCounting) {
  std::vector<double> signal(PacketSamples * 20, 0.0);
  AddSine(signal, 0, signal.size(), 852, SineAmplitude(-10), 0);
  AddSine(signal, 0, signal.size(), 1477, SineAmplitude(-10), 0);
  AddSine(signal, 0, signal.size(), 2400, SineAmplitude(-12), 0);
  const std::vector<int16_t> samples = ThroughPath(signal, TCodecPath::ALaw);
  EXPECT_EQ(DetectTone(ToneEnergies(std::span<const int16_t, ToneBlockSamples>(samples.data(), ToneBlockSamples))), 9);
  TToneDetectorState state;
  std::string reports;
  for (std::size_t p = 0; p < 20; ++p)
    reports += DetectDigit(state, std::span<const int16_t, PacketSamples>(samples.data() + p * PacketSamples, PacketSamples));
  EXPECT_EQ(reports, "");
}

}  // namespace
