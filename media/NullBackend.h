#pragma once
// The null sound device: capture delivers silence at real-time pace, playback discards.
// Always opens; for machines without sound and for tests.
#include "media/SoundDevice.h"

namespace vox {

class TNullSoundDevice : public ISoundDevice {
public:
  std::string Name() const override { return "null"; }
  std::unique_ptr<ISoundStream> Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                     std::string& failure) override;
};

}  // namespace vox
