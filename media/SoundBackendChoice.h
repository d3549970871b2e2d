#pragma once
// Which sound backend new TSndPlay objects use.
//
// In order of precedence: a device factory set with SetSoundDeviceFactory (tests), a choice
// set with SetSoundBackend, the environment variable VOXBENCH_AUDIO, the default. Texts:
//   pulse | alsa | null | file:capture=PATH,playback=PATH   (either key may be left out)
// and "default" (PulseAudio when a sound server answers, else ALSA). A TSndPlay keeps the
// device it was created with.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/SoundDevice.h"

namespace vox {

enum class TSoundBackend { Default, Pulse, Alsa, Null, File };

struct TSoundBackendChoice {
  TSoundBackend Backend = TSoundBackend::Default;
  std::string CapturePath;   // file only: the WAV file capture plays; empty: silence
  std::string PlaybackPath;  // file only: the WAV file playback writes; empty: discarded

  bool operator==(const TSoundBackendChoice&) const = default;
};

constexpr const char* SoundBackendVariable = "VOXBENCH_AUDIO";

// Reads a choice text; nullopt when it is not one of the forms above.
std::optional<TSoundBackendChoice> ParseSoundBackend(const std::string& text);

// A new device of the chosen backend.
std::shared_ptr<ISoundDevice> MakeSoundDevice(const TSoundBackendChoice& choice);

// Process-wide settings, safe from any thread. Empty (nullopt / empty function): back to
// the next rule in the order above.
void SetSoundBackend(std::optional<TSoundBackendChoice> choice);
using TSoundDeviceFactory = std::function<std::shared_ptr<ISoundDevice>()>;
void SetSoundDeviceFactory(TSoundDeviceFactory factory);

// The device a new TSndPlay uses, by the rules above. An unreadable VOXBENCH_AUDIO is logged
// (once per distinct text) and the default is used.
std::shared_ptr<ISoundDevice> CreateSoundDevice();

}  // namespace vox
