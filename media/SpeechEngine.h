#pragma once
// One text-to-speech engine behind the speech source (Speech.h): its voices by position and
// the rendering of a text with one of them into memory. An engine serialises its own calls
// (the engines keep process-wide state); any thread may call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vox {

struct TSpeechAudio {
  std::vector<int16_t> Samples;  // mono
  int Rate = 0;                  // samples per second; 0 when nothing was rendered
};

class ISpeechEngine {
public:
  virtual ~ISpeechEngine() = default;
  // The names of the voices, in their order; empty when the engine cannot start.
  virtual const std::vector<std::string>& VoiceNames() = 0;
  // The text spoken by voice (a position in VoiceNames); empty audio on any failure.
  virtual TSpeechAudio Render(const std::string& text, std::size_t voice) = 0;
};

// flite, with its voices "kal" (8000 Hz; the first voice of all), "kal16", "awb", "rms" and "slt".
ISpeechEngine& FliteEngine();
// eSpeak NG, with the voices of its installed data (22050 Hz).
ISpeechEngine& EspeakEngine();

}  // namespace vox
