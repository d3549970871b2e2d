// The pulse, alsa and default backends on whatever this machine has. Without a sound server
// or card the object stays silent and says why once; with one, capture brings frames. Either
// way nothing throws and every wait is bounded.
#include <gtest/gtest.h>

#include <mutex>

#include "SndPlayTestFrames.h"
#include "media/SndPlay.h"
#include "media/SoundBackendChoice.h"
#include "platform/Log.h"
#include "platform/MessageWindow.h"

using namespace vox;

namespace {

class TLogLines {
public:
  TLogLines() {
    SetLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~TLogLines() { SetLogSink({}); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(SystemBackend, OpeningWithOrWithoutASoundDeviceNeverThrowsOrHangs) {
  const std::vector<std::pair<TSoundBackend, const char*>> cases = {
      {TSoundBackend::Pulse, "pulse"},
      {TSoundBackend::Alsa, "alsa"},
      {TSoundBackend::Default, "pulse"},  // its reason names both
  };
  for (const auto& [backend, reasonWord] : cases) {
    SCOPED_TRACE(reasonWord);
    TLogLines log;
    TSndPlay snd(nullptr, MakeSoundDevice(TSoundBackendChoice{backend, {}, {}}));
    EXPECT_NO_THROW(snd.StartRecording());
    EXPECT_EQ(snd.Mode(), TSndPlay::ModeRecording);
    const auto afterCapture = log.Lines();
    if (afterCapture.empty()) {
      // A device answered: it records.
      EXPECT_TRUE(ProcessMessagesUntil([&] { return snd.FrameCount() > 0; }, 5000));
    } else {
      ASSERT_EQ(afterCapture.size(), 1u);
      EXPECT_NE(afterCapture[0].find(reasonWord), std::string::npos) << afterCapture[0];
      EXPECT_EQ(snd.FrameCount(), 0);
      EXPECT_NO_THROW(snd.StartRecording());
      EXPECT_EQ(log.Lines().size(), 1u);  // the same reason is not said again
    }
    EXPECT_NO_THROW(snd.StartPlaying(8000));
    EXPECT_EQ(snd.Mode(), TSndPlay::ModePlaying);
    const auto frames = test::NumberedFrames(1, 8);
    for (int f = 0; f < 8; ++f) EXPECT_NO_THROW(snd.WriteFrame(frames.data() + f * TSndPlay::FrameBytes));
    EXPECT_NO_THROW(snd.Stop());
    EXPECT_EQ(snd.Mode(), TSndPlay::ModeClosed);
  }
}
