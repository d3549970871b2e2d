#include "media/ToneEnergies.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vox {
namespace {

// Four filters side by side: the bank runs sample by sample over all filters at once, twelve
// filters of a block in three vectors.
using TLanes = float __attribute__((vector_size(16)));
constexpr std::size_t LaneCount = 4;
constexpr std::size_t VectorsPerBlock = ToneFilterCount / LaneCount;
static_assert(ToneFilterCount % LaneCount == 0 && ToneBlockSamples % LaneCount == 0);
static_assert(PacketSamples == ToneBlockSamples * ToneBlocksPerPacket);

constexpr std::size_t ColumnVector = FirstColumnFilter / LaneCount;  // the windowed filters
static_assert(FirstColumnFilter % LaneCount == 0 && FirstColumnFilter + LaneCount <= ToneFilterCount);

struct TCoefficients {
  std::array<TLanes, VectorsPerBlock> Vectors;  // 2 cos(2 pi f / fs) per filter
  std::array<float, ToneFilterCount> Scalars;
  std::array<double, ToneFilterCount> CosW, SinW;    // cos w, sin w
  std::array<double, ToneFilterCount> CosEnd, SinEnd;  // cos and sin of w (N - 1): back to sample 0
  std::array<double, ToneFilterCount> Gain;  // amplitude gain of the filter's window (1: none)
  std::array<float, ToneBlockSamples> ColumnWindow;
};

// Modified Bessel function of the first kind, order 0.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

TCoefficients MakeCoefficients() {
  TCoefficients c{};
  double windowSum = 0;
  for (std::size_t n = 0; n < ToneBlockSamples; ++n) {
    const double r = 2.0 * static_cast<double>(n) / (ToneBlockSamples - 1) - 1;
    c.ColumnWindow[n] = static_cast<float>(BesselI0(ColumnWindowBeta * std::sqrt(1 - r * r)) / BesselI0(ColumnWindowBeta));
    windowSum += c.ColumnWindow[n];
  }
  for (std::size_t f = 0; f < ToneFilterCount; ++f) {
    c.Scalars[f] = static_cast<float>(2 * std::cos(2 * std::numbers::pi * ToneFilterHz[f] / ToneSampleRate));
    c.Vectors[f / LaneCount][f % LaneCount] = c.Scalars[f];
    const double w = 2 * std::numbers::pi * ToneFilterHz[f] / ToneSampleRate;
    c.CosW[f] = std::cos(w);
    c.SinW[f] = std::sin(w);
    c.CosEnd[f] = std::cos(w * static_cast<double>(ToneBlockSamples - 1));
    c.SinEnd[f] = std::sin(w * static_cast<double>(ToneBlockSamples - 1));
    c.Gain[f] = f / LaneCount == ColumnVector ? windowSum / ToneBlockSamples : 1.0;
  }
  return c;
}

const TCoefficients& Coefficients() {
  static const TCoefficients coefficients = MakeCoefficients();
  return coefficients;
}

// Runs the bank over Blocks blocks of ToneBlockSamples samples each, all blocks side by side.
template <std::size_t Blocks>
std::array<TToneEnergies, Blocks> Filter(const int16_t* samples) {
  const TCoefficients& c = Coefficients();
  std::array<float, ToneBlockSamples * Blocks> x, windowed;
  for (std::size_t b = 0; b < Blocks; ++b)
    for (std::size_t n = 0; n < ToneBlockSamples; ++n) {
      x[b * ToneBlockSamples + n] = samples[b * ToneBlockSamples + n];
      windowed[b * ToneBlockSamples + n] = x[b * ToneBlockSamples + n] * c.ColumnWindow[n];
    }

  // The filters' states stay in registers: the inner loops are unrolled completely.
  std::array<TLanes, VectorsPerBlock * Blocks> s1{}, s2{};
  for (std::size_t n = 0; n < ToneBlockSamples; ++n) {
#pragma GCC unroll 8
    for (std::size_t b = 0; b < Blocks; ++b) {
      const float v = x[b * ToneBlockSamples + n];
      const float vw = windowed[b * ToneBlockSamples + n];
      const TLanes plain = {v, v, v, v};
      const TLanes window = {vw, vw, vw, vw};
#pragma GCC unroll 8
      for (std::size_t k = 0; k < VectorsPerBlock; ++k) {
        TLanes& a = s1[b * VectorsPerBlock + k];
        TLanes& z = s2[b * VectorsPerBlock + k];
        const TLanes next = c.Vectors[k] * a - z + (k == ColumnVector ? window : plain);
        z = a;
        a = next;
      }
    }
  }

  std::array<TToneEnergies, Blocks> out{};
  for (std::size_t b = 0; b < Blocks; ++b) {
    for (std::size_t f = 0; f < ToneFilterCount; ++f) {
      const double a = s1[b * VectorsPerBlock + f / LaneCount][f % LaneCount];
      const double z = s2[b * VectorsPerBlock + f / LaneCount][f % LaneCount];
      const double gain = c.Gain[f];  // windowed filters are scaled back to the plain block's size
      out[b].Filter[f] = static_cast<float>((a * a + z * z - c.Scalars[f] * a * z) / (gain * gain));
      // (a - e^(-j w) z) e^(-j w (N - 1)), written out in real terms
      const double re = a - c.CosW[f] * z;
      const double im = c.SinW[f] * z;
      out[b].Phasor[f] = {static_cast<float>((re * c.CosEnd[f] + im * c.SinEnd[f]) / gain),
                          static_cast<float>((im * c.CosEnd[f] - re * c.SinEnd[f]) / gain)};
    }
    TLanes squares{};  // four running sums side by side
    for (std::size_t n = 0; n < ToneBlockSamples; n += LaneCount) {
      TLanes v;
      std::memcpy(&v, &x[b * ToneBlockSamples + n], sizeof v);
      squares += v * v;
    }
    out[b].Total = squares[0] + squares[1] + squares[2] + squares[3];
  }
  return out;
}

}  // namespace

std::array<TToneEnergies, ToneBlocksPerPacket> ToneEnergies(
    std::span<const int16_t, PacketSamples> Frame) {
  return Filter<ToneBlocksPerPacket>(Frame.data());
}

TToneEnergies ToneEnergies(std::span<const int16_t, ToneBlockSamples> Block) {
  return Filter<1>(Block.data())[0];
}

}  // namespace vox
