#pragma once
// English speech for the detector's talk-off measurement: a fixed text spoken by several flite and
// espeak-ng voices, brought to 8000 samples per second by sox, cached under a build directory.
#include <cstdint>
#include <string>
#include <vector>

namespace vox::detector {

struct TSpeechClip {
  std::string Voice;             // e.g. "flite slt", "espeak-ng en-gb+f3"
  std::vector<int16_t> Samples;  // 8000 per second, as the voice made them
};

// Every voice's clip, made on first use with the flite, espeak-ng and sox programs and kept in
// CacheDir. Throws std::runtime_error naming the program when one is missing or fails.
std::vector<TSpeechClip> SpeechClips(const std::string& CacheDir);

}  // namespace vox::detector
