#pragma once
// The file sound device: capture plays a WAV file (16-bit mono PCM at the capture rate) at
// real-time pace and then silence; playback writes every block it receives into a WAV file,
// whose header is completed when the stream closes. An empty path gives silence (capture)
// or discards (playback). Each playback open starts the file anew.
#include "media/SoundDevice.h"

namespace vox {

class TFileSoundDevice : public ISoundDevice {
public:
  TFileSoundDevice(std::string capturePath, std::string playbackPath)
      : capturePath_(std::move(capturePath)), playbackPath_(std::move(playbackPath)) {}

  std::string Name() const override { return "file"; }
  std::unique_ptr<ISoundStream> Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                     std::string& failure) override;

private:
  const std::string capturePath_;
  const std::string playbackPath_;
};

}  // namespace vox
