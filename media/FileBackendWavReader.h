#pragma once
// Reads the samples of a WAV file for the file backend's capture: RIFF/WAVE, PCM, 16-bit,
// mono, at the capture rate. Anything else is refused with a reason; nothing is converted.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace vox {

class TFileBackendWavReader {
public:
  // False with failure set when the file cannot be read or is not in that format.
  bool Open(const std::string& path, int sampleRate, std::string& failure);
  // Copies up to `bytes` (even) of the next samples; returns how many; 0 at the end.
  size_t Read(uint8_t* data, size_t bytes);

private:
  std::ifstream file_;
  uint64_t dataLeft_ = 0;
};

}  // namespace vox
