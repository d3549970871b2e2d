#pragma once
// Numbered test frames: every sample of frame n holds the value n.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/SndPlay.h"

namespace vox::test {

inline std::vector<uint8_t> NumberedFrames(int first, size_t count) {
  std::vector<uint8_t> bytes(count * TSndPlay::FrameBytes);
  for (size_t f = 0; f < count; ++f) {
    for (size_t s = 0; s < TSndPlay::FrameSamples; ++s) {
      const int16_t value = static_cast<int16_t>(first + static_cast<int>(f));
      std::memcpy(bytes.data() + f * TSndPlay::FrameBytes + s * 2, &value, 2);
    }
  }
  return bytes;
}

// The numbers of the frames in bytes; -1 for a frame whose samples differ.
inline std::vector<int> FrameNumbers(const uint8_t* bytes, size_t size) {
  std::vector<int> numbers;
  for (size_t f = 0; f + TSndPlay::FrameBytes <= size; f += TSndPlay::FrameBytes) {
    int16_t first;
    std::memcpy(&first, bytes + f, 2);
    int number = first;
    for (size_t s = 1; s < TSndPlay::FrameSamples; ++s) {
      int16_t value;
      std::memcpy(&value, bytes + f + s * 2, 2);
      if (value != first) number = -1;
    }
    numbers.push_back(number);
  }
  return numbers;
}

inline std::vector<int> FrameNumbers(const std::vector<uint8_t>& bytes) { return FrameNumbers(bytes.data(), bytes.size()); }

}  // namespace vox::test
