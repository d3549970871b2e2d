#pragma once
// The ALSA sound device: the "default" PCM (never a hw: device, so the system's routing and
// rate conversion apply), 16-bit mono at the rate asked for.
#include "media/SoundDevice.h"

namespace vox {

class TAlsaSoundDevice : public ISoundDevice {
public:
  std::string Name() const override { return "alsa"; }
  std::unique_ptr<ISoundStream> Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                     std::string& failure) override;
};

}  // namespace vox
