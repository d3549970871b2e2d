/*
 * Decides which sound device a new TSndPlay gets. The process-wide settings live in one
 * function-local static guarded by its mutex. CreateSoundDevice copies the factory and the choice
 * under that mutex and reads VOXBENCH_AUDIO only when both are empty. It then calls the factory or
 * MakeSoundDevice outside the lock. ParseSoundBackend turns a text into a choice, and
 * ParseFileOptions handles the comma-separated keys after "file:".
 */
#include "media/SoundBackendChoice.h"

#include <cstdlib>
#include <mutex>

#include "media/AlsaBackend.h"
#include "media/DefaultBackend.h"
#include "media/FileBackend.h"
#include "media/NullBackend.h"
#include "media/PulseBackend.h"
#include "platform/Log.h"

namespace vox {
namespace {

constexpr const char* FilePrefix = "file";
constexpr const char* CaptureKey = "capture=";
constexpr const char* PlaybackKey = "playback=";

// lastBadVariable holds the last unreadable variable text, so the same text is logged only once
// until a different one appears.
struct TSettings {
  std::mutex mutex;
  std::optional<TSoundBackendChoice> choice;
  TSoundDeviceFactory factory;
  std::string lastBadVariable;
};

TSettings& Settings() {
  // A function-local static is built on first use in a thread-safe way, so it is ready for
  // whichever thread calls first.
  static TSettings settings;
  return settings;
}

// compare at position 0 never throws, and a text shorter than the prefix compares unequal, so it
// never matches.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::optional<TSoundBackendChoice> ParseFileOptions(const std::string& options) {
  TSoundBackendChoice choice{TSoundBackend::File, {}, {}};
  size_t start = 0;
  for (;;) {
    const size_t comma = options.find(',', start);
    const size_t end = comma == std::string::npos ? options.size() : comma;
    // Example: "capture=a.wav,playback=b.wav" gives the items "capture=a.wav" and then
    // "playback=b.wav".
    const std::string item = options.substr(start, end - start);
    std::string* target = nullptr;
    std::string value;
    if (StartsWith(item, CaptureKey)) {
      target = &choice.CapturePath;
      value = item.substr(std::string(CaptureKey).size());
    } else if (StartsWith(item, PlaybackKey)) {
      target = &choice.PlaybackPath;
      value = item.substr(std::string(PlaybackKey).size());
    }
    // So "capture=", "speed=2", a trailing comma, or capture given twice each make the whole text
    // unreadable.
    if (!target || value.empty() || !target->empty()) return std::nullopt;  // unknown, empty or repeated
    *target = value;
    if (comma == std::string::npos) return choice;
    start = comma + 1;
  }
}

}  // namespace

std::optional<TSoundBackendChoice> ParseSoundBackend(const std::string& text) {
  if (text == "default") return TSoundBackendChoice{TSoundBackend::Default, {}, {}};
  if (text == "pulse") return TSoundBackendChoice{TSoundBackend::Pulse, {}, {}};
  if (text == "alsa") return TSoundBackendChoice{TSoundBackend::Alsa, {}, {}};
  if (text == "null") return TSoundBackendChoice{TSoundBackend::Null, {}, {}};
  // Plain "file" leaves both paths empty.
  if (text == FilePrefix) return TSoundBackendChoice{TSoundBackend::File, {}, {}};
  if (StartsWith(text, std::string(FilePrefix) + ":")) return ParseFileOptions(text.substr(std::string(FilePrefix).size() + 1));
  return std::nullopt;
}

std::shared_ptr<ISoundDevice> MakeSoundDevice(const TSoundBackendChoice& choice) {
  switch (choice.Backend) {
    case TSoundBackend::Pulse:
      return std::make_shared<TPulseSoundDevice>();
    case TSoundBackend::Alsa:
      return std::make_shared<TAlsaSoundDevice>();
    case TSoundBackend::Null:
      return std::make_shared<TNullSoundDevice>();
    case TSoundBackend::File:
      return std::make_shared<TFileSoundDevice>(choice.CapturePath, choice.PlaybackPath);
    // Default leaves the switch, so it and any value outside the enum get the default device.
    case TSoundBackend::Default:
      break;
  }
  return std::make_shared<TDefaultSoundDevice>();
}

void SetSoundBackend(std::optional<TSoundBackendChoice> choice) {
  std::lock_guard<std::mutex> lock(Settings().mutex);
  Settings().choice = std::move(choice);
}

void SetSoundDeviceFactory(TSoundDeviceFactory factory) {
  std::lock_guard<std::mutex> lock(Settings().mutex);
  Settings().factory = std::move(factory);
}

std::shared_ptr<ISoundDevice> CreateSoundDevice() {
  TSoundDeviceFactory factory;
  std::optional<TSoundBackendChoice> choice;
  {
    std::lock_guard<std::mutex> lock(Settings().mutex);
    factory = Settings().factory;
    choice = Settings().choice;
    if (!factory && !choice) {
      const char* variable = std::getenv(SoundBackendVariable);
      // An empty variable counts as unset.
      if (variable && *variable) {
        choice = ParseSoundBackend(variable);
        if (!choice && Settings().lastBadVariable != variable) {
          Settings().lastBadVariable = variable;
          LogLine(std::string(SoundBackendVariable) + "=\"" + variable +
                  "\" is not pulse, alsa, null or file:capture=PATH,playback=PATH; using the default sound device");
        }
      }
    }
  }
  if (factory) {
    // A factory that returns nullptr falls back to the set choice or to the default; in that case
    // the variable is not read.
    if (auto device = factory()) return device;
  }
  return MakeSoundDevice(choice.value_or(TSoundBackendChoice{}));
}

}  // namespace vox
