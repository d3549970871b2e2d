#pragma once
// G.711 conversions between 16-bit linear samples, u-law codes and A-law codes.
//
// Every path goes through u-law: sending is linear -> u-law -> A-law, receiving is
// A-law -> u-law -> linear. The A-law bytes sent are therefore those of the u-law route, and 16 of
// the 256 A-law codes do not survive A-law -> u-law -> A-law.
//
// All functions are pure, keep no state, allocate nothing and may run on any thread at once.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vox {

// Samples (and A-law bytes) in one 20 ms packet at 8000 samples per second.
inline constexpr std::size_t PacketSamples = 160;

uint8_t LinearToULaw(int16_t Sample);
int16_t ULawToLinear(uint8_t Code);
uint8_t ALawToULaw(uint8_t Code);
uint8_t ULawToALaw(uint8_t Code);

// One packet's samples to A-law bytes, each exactly ULawToALaw(LinearToULaw(sample)).
void EncodeFrameALaw(std::span<const int16_t, PacketSamples> Samples,
                     std::span<uint8_t, PacketSamples> ALaw);
// One packet's A-law bytes to samples, each exactly ULawToLinear(ALawToULaw(byte)).
void DecodeFrameALaw(std::span<const uint8_t, PacketSamples> ALaw,
                     std::span<int16_t, PacketSamples> Samples);

}  // namespace vox
