/*
 * Opens an ALSA PCM for one direction as 16-bit mono interleaved, in non-blocking mode, and wraps
 * it in a TSoundDeviceThread that calls Transfer with each buffer. Transfer loops until every
 * frame has moved. It waits on the device in short slices so that Interrupt from another thread is
 * noticed, and it recovers from overruns and underruns. It gives up once nothing has moved for
 * StallTimeout. ALSA's own stderr output is silenced once per process, and each reason goes into a
 * failure text instead.
 */
#include "media/AlsaBackend.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "media/SoundDevicePort.h"
#include "media/SoundDeviceThread.h"

namespace vox {
namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* PcmName = "default";
// Passed to snd_pcm_set_params in microseconds, so the device buffers 120 ms.
constexpr unsigned DeviceLatencyUs = 120'000;   // the device's own buffer
constexpr int PollIntervalMs = 50;              // every wait re-checks for an interrupt this often
constexpr std::chrono::seconds StallTimeout{2}; // no audio moving for this long: the device failed

// ALSA prints its own diagnostics to stderr; the reason of a failure reaches our log instead.
void QuietAlsaDiagnostics(const char*, int, const char*, int, const char*, ...) {}

class TAlsaPort : public ISoundPort {
public:
  explicit TAlsaPort(TSoundDirection direction) : direction_(direction) {}
  ~TAlsaPort() override {
    if (pcm_) snd_pcm_close(pcm_);
  }

  bool Open(int sampleRate, std::string& failure) {
    static std::once_flag quiet;
    // The error handler is process-wide, so it is installed only once, however many ports open.
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaDiagnostics); });
    const bool capture = direction_ == TSoundDirection::Capture;
    // Non-blocking, so a read or write returns -EAGAIN instead of blocking, letting Transfer check
    // interrupted_ and the stall deadline.
    int err = snd_pcm_open(&pcm_, PcmName, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                           SND_PCM_NONBLOCK);
    if (err < 0) {
      // Reset so that the destructor does not close a handle that was never opened.
      pcm_ = nullptr;
      failure = std::string("alsa: cannot open the \"") + PcmName + "\" device (" + snd_strerror(err) + ")";
      return false;
    }
    // One channel, resampling by ALSA allowed (the 1 after the rate), and DeviceLatencyUs. If this
    // fails, the already opened pcm_ is closed when the port is destroyed.
    err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             static_cast<unsigned>(sampleRate), 1, DeviceLatencyUs);
    if (err < 0) {
      failure = std::string("alsa: the \"") + PcmName + "\" device refuses 16-bit mono at " +
                std::to_string(sampleRate) + " Hz (" + snd_strerror(err) + ")";
      return false;
    }
    return true;
  }

  bool Transfer(uint8_t* data, size_t bytes) override {
    const bool capture = direction_ == TSoundDirection::Capture;
    snd_pcm_uframes_t framesLeft = bytes / SoundBytesPerSample;
    auto stallDeadline = TClock::now() + StallTimeout;
    while (framesLeft > 0) {
      if (interrupted_) return false;
      const snd_pcm_sframes_t done =
          capture ? snd_pcm_readi(pcm_, data, framesLeft) : snd_pcm_writei(pcm_, data, framesLeft);
      if (done > 0) {
        data += static_cast<size_t>(done) * SoundBytesPerSample;
        framesLeft -= static_cast<snd_pcm_uframes_t>(done);
        // The deadline moves on each bit of progress, so only two seconds with no frames at all
        // count as a stall.
        stallDeadline = TClock::now() + StallTimeout;
        continue;
      }
      if (done == -EAGAIN || done == 0) {
        if (TClock::now() >= stallDeadline) {
          failure_ = "alsa: the device stopped moving audio";
          return false;
        }
        // A capture stream still in the prepared state is started explicitly, so that the wait has
        // data to wait for.
        if (capture && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
        const int ready = snd_pcm_wait(pcm_, PollIntervalMs);
        // snd_pcm_wait returns 0 on a timeout, so the loop comes back at least every
        // PollIntervalMs to check for an interrupt and a stall.
        if (ready >= 0) continue;
        if (snd_pcm_recover(pcm_, ready, 1) < 0) return Failed(ready);
        continue;
      }
      // An overrun or underrun (-EPIPE) or a suspend: start the stream over.
      if (snd_pcm_recover(pcm_, static_cast<int>(done), 1) < 0) return Failed(static_cast<int>(done));
    }
    return true;
  }

  void Interrupt() override { interrupted_ = true; }
  std::string Failure() const override { return failure_; }

private:
  bool Failed(int err) {
    failure_ = std::string("alsa: ") + snd_strerror(err);
    return false;
  }

  const TSoundDirection direction_;
  snd_pcm_t* pcm_ = nullptr;
  std::atomic<bool> interrupted_{false};
  std::string failure_;  // used by the stream's thread alone
};

}  // namespace

std::unique_ptr<ISoundStream> TAlsaSoundDevice::Open(TSoundDirection direction, int sampleRate, TBufferDone done,
                                                     std::string& failure) {
  auto port = std::make_unique<TAlsaPort>(direction);
  if (!port->Open(sampleRate, failure)) return nullptr;
  return std::make_unique<TSoundDeviceThread>(std::move(port), std::move(done),
                                              direction == TSoundDirection::Capture ? "alsa capture" : "alsa playback");
}

}  // namespace vox
