#pragma once
// The PulseAudio sound device (PipeWire serves the same client API): the server's default
// sink or source, 16-bit mono at the rate asked for; the server resamples. The server is
// never started on demand: when none answers, Open fails with the reason.
#include "media/SoundDevice.h"

namespace vox {

class TPulseSoundDevice : public ISoundDevice {
public:
  std::string Name() const override { return "pulse"; }
  std::unique_ptr<ISoundStream> Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                     std::string& failure) override;
};

}  // namespace vox
