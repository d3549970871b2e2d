// flite behind the speech engine seam. Its voices are registered once, at the first use, and
// kept for the life of the process; one lock serialises every call into the library.
#include <mutex>

#include "media/SpeechEngine.h"

extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_kal(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_slt(const char* voxdir);
}

namespace vox {
namespace {

struct TFliteVoice {
  const char* name;
  cst_voice* (*registerVoice)(const char*);
};

constexpr TFliteVoice FliteVoices[] = {
    {"kal", register_cmu_us_kal},     // diphone voice at 8000 Hz: no rate conversion needed
    {"kal16", register_cmu_us_kal16},
    {"awb", register_cmu_us_awb},
    {"rms", register_cmu_us_rms},
    {"slt", register_cmu_us_slt},
};

class TFliteEngine : public ISpeechEngine {
public:
  const std::vector<std::string>& VoiceNames() override { return names_; }

  TSpeechAudio Render(const std::string& text, std::size_t voice) override {
    TSpeechAudio audio;
    if (voice >= names_.size() || text.empty()) return audio;
    std::lock_guard lock(mutex_);
    Start();
    if (voices_[voice] == nullptr) return audio;
    cst_wave* wave = flite_text_to_wave(text.c_str(), voices_[voice]);
    if (wave == nullptr) return audio;
    if (wave->num_channels == 1 && wave->num_samples > 0 && wave->sample_rate > 0) {
      audio.Samples.assign(wave->samples, wave->samples + wave->num_samples);
      audio.Rate = wave->sample_rate;
    }
    delete_wave(wave);
    return audio;
  }

private:
  void Start() {  // under mutex_
    if (started_) return;
    started_ = true;
    flite_init();
    for (const TFliteVoice& v : FliteVoices) voices_.push_back(v.registerVoice(nullptr));
  }

  std::mutex mutex_;
  bool started_ = false;
  std::vector<cst_voice*> voices_;
  const std::vector<std::string> names_ = [] {
    std::vector<std::string> names;
    for (const TFliteVoice& v : FliteVoices) names.emplace_back(v.name);
    return names;
  }();
};

}  // namespace

ISpeechEngine& FliteEngine() {
  static TFliteEngine engine;
  return engine;
}

}  // namespace vox
