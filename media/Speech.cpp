#include "media/Speech.h"

#include <array>
#include <functional>
#include <vector>

#include "media/Resampler.h"
#include "media/SpeechEngine.h"

namespace vox {
namespace {

// The engines in the order their voices are listed.
std::array<std::reference_wrapper<ISpeechEngine>, 2> Engines() { return {FliteEngine(), EspeakEngine()}; }

// The engine of a voice position and the voice's position within it; none when out of range.
ISpeechEngine* FindVoice(int index, std::size_t& voice) {
  if (index < 0) return nullptr;
  auto rest = static_cast<std::size_t>(index);
  for (ISpeechEngine& engine : Engines()) {
    const std::size_t count = engine.VoiceNames().size();
    if (rest < count) {
      voice = rest;
      return &engine;
    }
    rest -= count;
  }
  return nullptr;
}

std::vector<int16_t> To8k(TSpeechAudio audio) {
  if (audio.Rate == SpeechRate) return std::move(audio.Samples);
  std::vector<float> input(audio.Samples.size());
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = audio.Samples[i] / 32768.0f;
  return Resample(input, audio.Rate, SpeechRate);
}

}  // namespace

void SpeakToStream(const std::string& Text, int VoiceIndex, TMemoryStream& Output) {
  try {
    std::size_t voice = 0;
    ISpeechEngine* engine = FindVoice(VoiceIndex, voice);
    if (engine == nullptr) return;
    const std::vector<int16_t> samples = To8k(engine->Render(Text, voice));
    if (samples.empty()) return;
    Output.Seek(0, TSeekOrigin::End);
    for (int16_t s : samples) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(s), static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8)};
      Output.Write(bytes, 2);
    }
    Output.Seek(0, TSeekOrigin::Beginning);
  } catch (const std::exception&) {
    // Nothing is spoken; the caller sees an empty result.
  }
}

int VoiceCount() {
  std::size_t count = 0;
  for (ISpeechEngine& engine : Engines()) count += engine.VoiceNames().size();
  return static_cast<int>(count);
}

std::string VoiceName(int Index) {
  std::size_t voice = 0;
  ISpeechEngine* engine = FindVoice(Index, voice);
  return engine != nullptr ? engine->VoiceNames()[voice] : std::string();
}

}  // namespace vox
