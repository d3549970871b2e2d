/*
 * Builds the file device's streams: a capture port that copies a WAV file's samples and then pads
 * with zeros, or a playback port that appends each block to a WAV file, each handed with the done
 * callback to a TSoundDeviceThread. Either port opens with an empty path and then gives zeros or
 * discards. A port that fails to open yields no stream and a failure text instead.
 */
#include "media/FileBackend.h"

#include <cstring>

#include "media/FileBackendWavReader.h"
#include "media/FileBackendWavWriter.h"
#include "media/SoundDevicePacer.h"
#include "media/SoundDevicePort.h"
#include "media/SoundDeviceThread.h"

namespace vox {
namespace {

class TFileCapturePort : public ISoundPort {
public:
  // The pacer is given the byte rate of the stream: samples per second times bytes per sample.
  explicit TFileCapturePort(int sampleRate) : pacer_(sampleRate * static_cast<int>(SoundBytesPerSample)) {}

  bool Open(const std::string& path, int sampleRate, std::string& failure) {
    // With no path, reading_ stays false, so every Transfer gives zeros.
    if (path.empty()) return true;
    reading_ = reader_.Open(path, sampleRate, failure);
    return reading_;
  }

  bool Transfer(uint8_t* data, size_t bytes) override {
    size_t got = reading_ ? reader_.Read(data, bytes) : 0;
    // A short read ends the file for good. For example, with 640 bytes wanted and 200 left, 200
    // are copied, 440 are zeroed, and later calls skip the reader.
    if (got < bytes) {
      reading_ = false;  // the file is over: silence from here on
      std::memset(data + got, 0, bytes - got);
    }
    return pacer_.Wait(bytes);
  }
  void Interrupt() override { pacer_.Interrupt(); }
  std::string Failure() const override { return {}; }

private:
  TSoundDevicePacer pacer_;
  TFileBackendWavReader reader_;
  bool reading_ = false;
};

class TFilePlaybackPort : public ISoundPort {
public:
  bool Open(const std::string& path, int sampleRate, std::string& failure) {
    if (path.empty()) return true;
    return writer_.Open(path, sampleRate, failure);
  }
  bool Transfer(uint8_t* data, size_t bytes) override { return writer_.Append(data, bytes, failure_); }
  void Interrupt() override {}
  std::string Failure() const override { return failure_; }

private:
  TFileBackendWavWriter writer_;
  std::string failure_;  // used by the stream's thread alone
};

}  // namespace

std::unique_ptr<ISoundStream> TFileSoundDevice::Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                                     std::string& failure) {
  std::string why;
  std::unique_ptr<ISoundPort> port;
  if (direction == TSoundDirection::Capture) {
    auto capture = std::make_unique<TFileCapturePort>(sampleRate);
    if (capture->Open(capturePath_, sampleRate, why)) port = std::move(capture);
  } else {
    auto playback = std::make_unique<TFilePlaybackPort>();
    if (playback->Open(playbackPath_, sampleRate, why)) port = std::move(playback);
  }
  // Only the failing port's reason reaches the caller, prefixed with the backend's name.
  if (!port) {
    failure = "file: " + why;
    return nullptr;
  }
  return std::make_unique<TSoundDeviceThread>(std::move(port), std::move(done),
                                              direction == TSoundDirection::Capture ? "file capture" : "file playback");
}

}  // namespace vox
