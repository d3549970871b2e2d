// eSpeak NG behind the speech engine seam, in its synchronous mode: the samples reach a
// callback while espeak_Synth runs. It is started once, at the first use, and kept for the life
// of the process; one lock serialises every call into the library.
#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "media/SpeechEngine.h"

namespace vox {
namespace {

int CollectSamples(short* wav, int count, espeak_EVENT* events) {
  auto* samples = static_cast<std::vector<int16_t>*>(events->user_data);
  if (wav != nullptr && count > 0 && samples != nullptr) samples->insert(samples->end(), wav, wav + count);
  return 0;  // go on
}

class TEspeakEngine : public ISpeechEngine {
public:
  const std::vector<std::string>& VoiceNames() override {
    std::lock_guard lock(mutex_);
    Start();
    return names_;
  }

  TSpeechAudio Render(const std::string& text, std::size_t voice) override {
    TSpeechAudio audio;
    std::lock_guard lock(mutex_);
    Start();
    if (voice >= names_.size() || text.empty() || rate_ <= 0) return audio;
    if (espeak_SetVoiceByName(names_[voice].c_str()) != EE_OK) return audio;
    std::vector<int16_t> samples;
    const espeak_ERROR result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_AUTO, nullptr, &samples);
    if (result != EE_OK || samples.empty()) return audio;
    audio.Samples = std::move(samples);
    audio.Rate = rate_;
    return audio;
  }

private:
  void Start() {  // under mutex_
    if (started_) return;
    started_ = true;
    rate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate_ <= 0) return;
    espeak_SetSynthCallback(CollectSamples);
    const espeak_VOICE** voices = espeak_ListVoices(nullptr);
    for (int i = 0; voices != nullptr && voices[i] != nullptr; ++i) {
      if (voices[i]->name != nullptr) names_.emplace_back(voices[i]->name);
    }
  }

  std::mutex mutex_;
  bool started_ = false;
  int rate_ = 0;
  std::vector<std::string> names_;
};

}  // namespace

ISpeechEngine& EspeakEngine() {
  static TEspeakEngine engine;
  return engine;
}

}  // namespace vox
