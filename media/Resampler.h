#pragma once
// Sample-rate conversion of one channel of audio (libsoxr, high quality, linear phase).
// Pure: samples in, samples out; safe on any thread.
#include <cstdint>
#include <span>
#include <vector>

namespace vox {

// Samples at inputRate (full scale +-1.0) to 16-bit samples at outputRate, rounded and clipped,
// without dither. Length: input length * outputRate / inputRate, rounded. Empty on failure.
std::vector<int16_t> Resample(std::span<const float> Input, double InputRate, double OutputRate);

}  // namespace vox
