/*
 * For each open, tries PulseAudio first and then ALSA. When both fail, it reports both reasons
 * joined by "; ", so the caller sees why each one was refused.
 */
#include "media/DefaultBackend.h"

#include "media/AlsaBackend.h"
#include "media/PulseBackend.h"

namespace vox {

std::unique_ptr<ISoundStream> TDefaultSoundDevice::Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                                        std::string& failure) {
  std::string pulseFailure;
  // done is copied into the PulseAudio attempt so it is still there for ALSA. It is moved only on
  // the last try.
  if (auto stream = TPulseSoundDevice().Open(direction, sampleRate, done, pulseFailure)) return stream;
  std::string alsaFailure;
  if (auto stream = TAlsaSoundDevice().Open(direction, sampleRate, std::move(done), alsaFailure)) return stream;
  failure = pulseFailure + "; " + alsaFailure;
  return nullptr;
}

}  // namespace vox
