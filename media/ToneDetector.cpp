#include "media/ToneDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vox {
namespace {

constexpr float BlockLength = static_cast<float>(ToneBlockSamples);

float PowerRatio(double db) { return static_cast<float>(std::pow(10.0, db / 10)); }

// Filter energy of a sine at the given level and at the filter's frequency: (A N / 2)^2.
float FloorEnergy(double dbm0) {
  const double amplitude = ZeroDbm0Peak * std::pow(10.0, dbm0 / 20);
  return static_cast<float>(amplitude * amplitude * BlockLength * BlockLength / 4);
}

struct TThresholds {
  float KeyFloor = FloorEnergy(KeyFloorDbm0);
  float NormalTwist = PowerRatio(KeyNormalTwistDb);
  float ReverseTwist = PowerRatio(KeyReverseTwistDb);
  float RowPeak = PowerRatio(KeyRowPeakDb);
  float ColumnPeak = PowerRatio(KeyColumnPeakDb);
  float BusyFloor = FloorEnergy(BusyFloorDbm0);
  float BusyPairTwist = PowerRatio(BusyPairTwistDb);
};

const TThresholds& Thresholds() {
  static const TThresholds thresholds;
  return thresholds;
}

// Index (0..3) of the strongest of four filters, and whether every other one is Peak times weaker.
struct TGroupPeak {
  std::size_t Index = 0;
  bool Clear = false;
};

TGroupPeak StrongestOfGroup(const TToneEnergies& e, std::size_t first, float peak) {
  TGroupPeak result;
  for (std::size_t i = 1; i < 4; ++i)
    if (e.Filter[first + i] > e.Filter[first + result.Index]) result.Index = i;
  const float strongest = e.Filter[first + result.Index];
  result.Clear = true;
  for (std::size_t i = 0; i < 4; ++i)
    if (i != result.Index && e.Filter[first + i] * peak > strongest) result.Clear = false;
  return result;
}

// Whether filter energy (of one or more filters) makes at least Share of the block's power.
bool HoldsShare(const TToneEnergies& e, float energy, double share) {
  return 2 * energy >= static_cast<float>(share) * BlockLength * e.Total;
}

int KeyOf(const TToneEnergies& e, const TThresholds& t) {
  const TGroupPeak row = StrongestOfGroup(e, FirstRowFilter, t.RowPeak);
  const TGroupPeak column = StrongestOfGroup(e, FirstColumnFilter, t.ColumnPeak);
  const float rowEnergy = e.Filter[FirstRowFilter + row.Index];
  const float columnEnergy = e.Filter[FirstColumnFilter + column.Index];
  if (rowEnergy < t.KeyFloor || columnEnergy < t.KeyFloor) return NoTone;
  if (rowEnergy > columnEnergy * t.NormalTwist || columnEnergy > rowEnergy * t.ReverseTwist) return NoTone;
  if (!row.Clear || !column.Clear) return NoTone;
  if (!HoldsShare(e, rowEnergy + columnEnergy, KeyBlockShareMin)) return NoTone;
  return DtmfKeyOfPair[row.Index][column.Index];
}

int BusyOf(const TToneEnergies& e, const TThresholds& t) {
  const float single = std::max(e.Filter[BusyLowFilter], e.Filter[BusyHighFilter]);
  if (single >= t.BusyFloor && HoldsShare(e, single, BusyShareMin)) return BusyTone;
  const float low = e.Filter[Reorder480Filter];
  const float high = e.Filter[Reorder620Filter];
  if (low >= t.BusyFloor && high >= t.BusyFloor && low <= high * t.BusyPairTwist &&
      high <= low * t.BusyPairTwist && HoldsShare(e, low + high, ReorderShareMin))
    return ReorderTone;
  return NoTone;
}

// The two filters whose turning from block to block gives a tone's frequencies.
std::array<std::size_t, 2> MeasuredFilters(int tone) {
  if (tone == BusyTone) return {BusyLowFilter, BusyHighFilter};
  if (tone == ReorderTone) return {Reorder480Filter, Reorder620Filter};
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c)
      if (DtmfKeyOfPair[r][c] == tone) return {FirstRowFilter + r, FirstColumnFilter + c};
  return {0, 0};
}

// Frequency of a steady tone from the summed turn of a filter's value from one block to the next.
// A block turns a tone at the filter's own frequency by a known angle; one extra turn (2 pi) per
// block is 100 Hz (8000 / 80), so offsets up to 50 Hz either way are told apart.
double MeasuredHz(std::complex<float> turn, std::size_t filter) {
  const double nominal = 2 * std::numbers::pi * ToneFilterHz[filter] * ToneBlockSamples / ToneSampleRate;
  const double offset = std::remainder(std::arg(std::complex<double>(turn)) - nominal, 2 * std::numbers::pi);
  return ToneFilterHz[filter] + offset * ToneSampleRate / (2 * std::numbers::pi * ToneBlockSamples);
}

bool NearNominal(std::complex<float> turn, std::size_t filter, double tolerance) {
  return std::abs(MeasuredHz(turn, filter) / ToneFilterHz[filter] - 1) <= tolerance;
}

bool FrequenciesFit(int tone, const std::array<std::complex<float>, 2>& turn) {
  const std::array<std::size_t, 2> filters = MeasuredFilters(tone);
  if (tone == BusyTone) {  // one tone, seen by both filters
    for (std::size_t i = 0; i < 2; ++i) {
      const double hz = MeasuredHz(turn[i], filters[i]);
      if (hz < BusyLowestHz || hz > BusyHighestHz) return false;
    }
    return true;
  }
  const double tolerance = tone == ReorderTone ? BusyPairFrequencyTolerance : KeyFrequencyTolerance;
  return NearNominal(turn[0], filters[0], tolerance) && NearNominal(turn[1], filters[1], tolerance);
}

// a * conj(b), written out (the library's complex product guards against infinities, slowly).
std::complex<float> TimesConjugate(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

bool IsBusy(int tone) { return tone == BusyTone || tone == ReorderTone; }
// A busy tone and a reorder tone are one report, "B": going from one to the other is no new one.
bool SameReport(int a, int b) { return a == b || (IsBusy(a) && IsBusy(b)); }

// Whether the run of blocks that held a tone confirms it: its frequencies, and for a key its share
// of the power over the whole run.
bool RunConfirms(int tone, const TToneDetectorState& state) {
  if (!FrequenciesFit(tone, state.Turn)) return false;
  return IsBusy(tone) || 2 * state.ToneEnergy >= static_cast<float>(KeyRunShareMin) * BlockLength * state.TotalEnergy;
}

int ConfirmBlocks(int tone) { return IsBusy(tone) ? BusyConfirmBlocks : KeyConfirmBlocks; }
int ReleaseBlocks(int tone) { return IsBusy(tone) ? BusyReleaseBlocks : KeyReleaseBlocks; }

}  // namespace

int DetectTone(const TToneEnergies& Block) {
  const TThresholds& t = Thresholds();
  const int key = KeyOf(Block, t);
  return key != NoTone ? key : BusyOf(Block, t);
}

int TrackTone(TToneDetectorState& State, int Tone, const TToneEnergies& Block) {
  const std::array<std::size_t, 2> filters = MeasuredFilters(Tone);
  if (Tone == State.Candidate) {
    if (State.Run < 255) ++State.Run;
    for (std::size_t i = 0; i < 2; ++i) State.Turn[i] += TimesConjugate(Block.Phasor[filters[i]], State.Last[i]);
  } else {
    State.Candidate = static_cast<int8_t>(Tone);
    State.Run = 1;
    State.Turn = {};
    State.ToneEnergy = 0;
    State.TotalEnergy = 0;
  }
  State.ToneEnergy += Block.Filter[filters[0]] + Block.Filter[filters[1]];
  State.TotalEnergy += Block.Total;
  for (std::size_t i = 0; i < 2; ++i) State.Last[i] = Block.Phasor[filters[i]];

  if (State.Held != NoTone) {
    if (SameReport(Tone, State.Held)) {
      State.Absent = 0;
    } else if (++State.Absent >= ReleaseBlocks(State.Held)) {
      State.Held = NoTone;
      State.Absent = 0;
    }
  }
  if (Tone == NoTone || SameReport(Tone, State.Held) || State.Run < ConfirmBlocks(Tone) ||
      !RunConfirms(Tone, State))
    return NoTone;
  State.Held = static_cast<int8_t>(Tone);
  State.Absent = 0;
  return Tone;
}

std::string DetectDigit(TToneDetectorState& State, std::span<const int16_t, PacketSamples> Frame) {
  std::string digit;
  for (const TToneEnergies& block : ToneEnergies(Frame)) {
    const int reported = TrackTone(State, DetectTone(block), block);
    if (reported != NoTone && digit.empty())
      digit.assign(1, IsBusy(reported) ? 'B' : DtmfKeys[static_cast<std::size_t>(reported)]);
  }
  return digit;
}

}  // namespace vox
