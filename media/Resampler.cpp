/*
 * Converts one channel of float samples to 16-bit samples at another rate with a single libsoxr
 * call, sizing the output from the rate ratio.
 */
#include "media/Resampler.h"

#include <soxr.h>

#include <cmath>

namespace vox {

std::vector<int16_t> Resample(std::span<const float> Input, double InputRate, double OutputRate) {
  // Written as !(rate > 0) so that NaN rates are rejected as well.
  if (Input.empty() || !(InputRate > 0) || !(OutputRate > 0)) return {};
  // Example: 160 samples from 8000 to 48000 Hz gives llround(160 * 48000 / 8000) = 960.
  const auto length = static_cast<std::size_t>(std::llround(Input.size() * OutputRate / InputRate));
  std::vector<int16_t> output(length);
  if (length == 0) return output;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;  // the same input always gives the same samples
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  size_t done = 0;
  const soxr_error_t error = soxr_oneshot(InputRate, OutputRate, 1, Input.data(), Input.size(), nullptr,
                                          output.data(), output.size(), &done, &io, &quality, nullptr);
  if (error != nullptr) return {};
  // The library may write fewer samples than asked for, so the vector shrinks to the count it
  // reports.
  output.resize(done);
  return output;
}

}  // namespace vox
