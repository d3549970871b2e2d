/*
 * Builds the null device's streams on TSoundDeviceThread. Capture fills each buffer with zeros and
 * returns the pacer's wait result; playback accepts every buffer and drops it. Open never fails
 * and leaves failure untouched.
 */
#include "media/NullBackend.h"

#include <cstring>

#include "media/SoundDevicePacer.h"
#include "media/SoundDevicePort.h"
#include "media/SoundDeviceThread.h"

namespace vox {
namespace {

class TNullCapturePort : public ISoundPort {
public:
  explicit TNullCapturePort(int sampleRate) : pacer_(sampleRate * static_cast<int>(SoundBytesPerSample)) {}
  bool Transfer(uint8_t* data, size_t bytes) override {
    // The buffer is silence whatever the pacer answers; only that answer decides whether Transfer
    // succeeded.
    std::memset(data, 0, bytes);
    return pacer_.Wait(bytes);
  }
  void Interrupt() override { pacer_.Interrupt(); }
  std::string Failure() const override { return {}; }

private:
  TSoundDevicePacer pacer_;
};

class TNullPlaybackPort : public ISoundPort {
public:
  // Returns true without reading the data, and has nothing to interrupt or report.
  bool Transfer(uint8_t*, size_t) override { return true; }
  void Interrupt() override {}
  std::string Failure() const override { return {}; }
};

}  // namespace

std::unique_ptr<ISoundStream> TNullSoundDevice::Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                                     std::string&) {
  std::unique_ptr<ISoundPort> port;
  if (direction == TSoundDirection::Capture) {
    port = std::make_unique<TNullCapturePort>(sampleRate);
  } else {
    port = std::make_unique<TNullPlaybackPort>();
  }
  return std::make_unique<TSoundDeviceThread>(std::move(port), std::move(done),
                                              direction == TSoundDirection::Capture ? "null capture" : "null playback");
}

}  // namespace vox
