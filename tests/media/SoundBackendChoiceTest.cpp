// Choosing the sound backend: the VOXBENCH_AUDIO texts and the order of the settings.
#include "media/SoundBackendChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "SndPlayFakeDevice.h"
#include "platform/Log.h"

using namespace vox;

// Lowercase keywords are matched exactly, so "Pulse" is refused. "file" takes capture= and
// playback= in either order, each at most once and each with a non-empty path, with no trailing
// comma and no empty list after the colon.
TEST(SoundBackendChoice, ReadsEveryFormAndRefusesTheRest) {
  using B = TSoundBackend;
  const std::vector<std::pair<std::string, std::optional<TSoundBackendChoice>>> cases = {
      {"default", TSoundBackendChoice{B::Default, "", ""}},
      {"pulse", TSoundBackendChoice{B::Pulse, "", ""}},
      {"alsa", TSoundBackendChoice{B::Alsa, "", ""}},
      {"null", TSoundBackendChoice{B::Null, "", ""}},
      {"file:capture=/a/in.wav,playback=/b/out.wav", TSoundBackendChoice{B::File, "/a/in.wav", "/b/out.wav"}},
      {"file:playback=out.wav,capture=in.wav", TSoundBackendChoice{B::File, "in.wav", "out.wav"}},
      {"file:capture=in.wav", TSoundBackendChoice{B::File, "in.wav", ""}},
      {"file:playback=out.wav", TSoundBackendChoice{B::File, "", "out.wav"}},
      {"file", TSoundBackendChoice{B::File, "", ""}},
      {"", std::nullopt},
      {"Pulse", std::nullopt},
      {"hw:0", std::nullopt},
      {"file:capture=", std::nullopt},
      {"file:record=x.wav", std::nullopt},
      {"file:capture=a.wav,capture=b.wav", std::nullopt},
      {"file:capture=a.wav,", std::nullopt},
      {"file:", std::nullopt},
      {"filex", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseSoundBackend(text), expected);
  }
}

TEST(SoundBackendChoice, FactoryThenChoiceThenEnvironmentThenDefault) {
  // The variable's current value is saved here and put back at the end, since the test sets and
  // clears it.
  const char* saved = std::getenv(SoundBackendVariable);
  const std::string savedValue = saved ? saved : "";
  std::mutex linesLock;
  std::vector<std::string> lines;
  SetLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesLock);
    lines.push_back(line);
  });

  unsetenv(SoundBackendVariable);
  // With the variable unset and nothing else set, the default backend is chosen.
  EXPECT_EQ(CreateSoundDevice()->Name(), "default");
  setenv(SoundBackendVariable, "alsa", 1);
  EXPECT_EQ(CreateSoundDevice()->Name(), "alsa");
  // Each step adds a setting of higher rank: an explicit choice beats the variable, and a factory
  // beats the choice.
  SetSoundBackend(TSoundBackendChoice{TSoundBackend::Null, {}, {}});
  EXPECT_EQ(CreateSoundDevice()->Name(), "null");
  SetSoundDeviceFactory([] { return std::make_shared<test::TFakeSoundDevice>(); });
  EXPECT_EQ(CreateSoundDevice()->Name(), "fake");
  // Clearing the factory and then the choice falls back to the variable, still "alsa".
  SetSoundDeviceFactory({});
  SetSoundBackend(std::nullopt);
  EXPECT_EQ(CreateSoundDevice()->Name(), "alsa");

  setenv(SoundBackendVariable, "speakers", 1);
  // An unreadable value falls back to the default backend; calling twice checks that the complaint
  // is logged only once.
  EXPECT_EQ(CreateSoundDevice()->Name(), "default");
  EXPECT_EQ(CreateSoundDevice()->Name(), "default");
  SetLogSink({});
  ASSERT_EQ(lines.size(), 1u);  // an unreadable setting is said once
  EXPECT_NE(lines[0].find("VOXBENCH_AUDIO=\"speakers\""), std::string::npos) << lines[0];

  if (saved) {
    setenv(SoundBackendVariable, savedValue.c_str(), 1);
  } else {
    unsetenv(SoundBackendVariable);
  }
}
