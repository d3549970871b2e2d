#pragma once
// Writes the file backend's playback into a WAV file: RIFF/WAVE, PCM, 16-bit, mono. The sizes
// in the header are filled in by Close (or the destructor), which makes the file valid.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace vox {

class TFileBackendWavWriter {
public:
  ~TFileBackendWavWriter() { Close(); }

  // Creates (or truncates) the file; false with failure set when it cannot be written.
  bool Open(const std::string& path, int sampleRate, std::string& failure);
  // Appends samples; false with failure set on a write error. Samples past the 4 GB limit
  // of the format are dropped.
  bool Append(const uint8_t* data, size_t bytes, std::string& failure);
  // Writes the final sizes and closes the file. Does nothing when it is not open.
  void Close();

private:
  void WriteHeader();

  std::ofstream file_;
  int sampleRate_ = 0;
  uint32_t dataBytes_ = 0;
};

}  // namespace vox
