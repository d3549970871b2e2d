#pragma once
// WAV files and raw samples turned into what a line sends while playing: A-law bytes at 8000
// samples per second, mono, cut to whole 160-byte packets.
//
// A WAV file that already holds 16-bit 8000 Hz mono PCM is copied sample for sample. Any other
// PCM (8-bit unsigned, 16, 24 or 32-bit integer, 32 or 64-bit float; plain or extensible
// format), any rate in WavRateRange and any channel count is brought to 16-bit 8000 Hz mono:
// the channels are averaged and the rate converted (Resampler.h). Whatever else the bytes hold
// (no "RIFF", no "fmt " or "data" chunk, compressed formats, rates outside the range) gives no
// audio. A data chunk that is cut short gives the samples present.
//
// The span and vector functions are pure; the stream functions work in place and leave the
// stream at position 0.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/MemoryStream.h"

namespace vox {

inline constexpr uint32_t PlaybackRate = 8000;    // samples per second sent
inline constexpr uint32_t WavMinRate = 1000;      // samples per second, lowest rate converted
inline constexpr uint32_t WavMaxRate = 768000;    // samples per second, highest rate converted

// The audio of a WAV file as 16-bit 8000 Hz mono samples; empty when there is none to convert.
std::vector<int16_t> WavToLinear8k(std::span<const uint8_t> File);

// Each sample encoded through u-law to A-law; the last fewer than 160 samples are dropped.
std::vector<uint8_t> LinearToALawPackets(std::span<const int16_t> Samples);

// Source holds a WAV file: Destination receives its 16-bit 8000 Hz mono samples (little-endian
// bytes). Both end at position 0.
void ConvertPcm(TMemoryStream& Source, TMemoryStream& Destination);

// The stream holds a WAV file; afterwards it holds the A-law packets.
void WavToALaw(TMemoryStream& Stream);

// The stream holds raw 16-bit little-endian 8000 Hz mono samples from its position on;
// afterwards it holds their A-law packets.
void PcmToALaw(TMemoryStream& Stream);

}  // namespace vox
