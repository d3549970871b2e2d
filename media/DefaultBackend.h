#pragma once
// The default sound device: PulseAudio when a sound server answers, else ALSA's "default" PCM.
// The choice is made at every open, so a server started later is found.
#include "media/SoundDevice.h"

namespace vox {

class TDefaultSoundDevice : public ISoundDevice {
public:
  std::string Name() const override { return "default"; }
  std::unique_ptr<ISoundStream> Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                     std::string& failure) override;
};

}  // namespace vox
