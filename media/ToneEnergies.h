#pragma once
// The Goertzel filter bank of the tone detector: power at each frequency of ToneFilterHz over one
// 10 ms block of linear samples, and the block's whole power.
#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "media/G711.h"
#include "media/ToneConstants.h"

namespace vox {

struct TToneEnergies {
  // Filter energies |X(f)|^2 in filter order. A sine of amplitude A at a filter's frequency gives
  // (A * ToneBlockSamples / 2)^2 (the windowed column filters are scaled to give the same).
  std::array<float, ToneFilterCount> Filter{};
  // The same filters as complex values sum(x[n] e^(-j w n)) over the block (n from 0): a steady
  // tone's value turns by w' * ToneBlockSamples from one block to the next, w' its true frequency.
  std::array<std::complex<float>, ToneFilterCount> Phasor{};
  // Sum of the squared samples of the block. A sine of amplitude A gives A^2 * ToneBlockSamples / 2.
  float Total = 0;
};

// The two 10 ms blocks of one packet, both filtered in one pass.
std::array<TToneEnergies, ToneBlocksPerPacket> ToneEnergies(
    std::span<const int16_t, PacketSamples> Frame);

// One 10 ms block alone.
TToneEnergies ToneEnergies(std::span<const int16_t, ToneBlockSamples> Block);

// Power of a filter's tone relative to the block's power: 1 for a pure sine at its frequency.
inline float ToneShare(const TToneEnergies& E, std::size_t Filter) {
  return E.Total > 0 ? 2 * E.Filter[Filter] / (static_cast<float>(ToneBlockSamples) * E.Total) : 0;
}

}  // namespace vox
