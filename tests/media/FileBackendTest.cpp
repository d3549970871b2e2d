// The file and null sound backends under TSndPlay, and the WAV reading of file capture.
#include "media/FileBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "BackendTestWav.h"
#include "SndPlayTestFrames.h"
#include "media/FileBackendWavReader.h"
#include "media/SndPlay.h"
#include "media/SoundBackendChoice.h"
#include "platform/Log.h"
#include "platform/MessageWindow.h"

using namespace vox;
using namespace vox::test;

namespace {

// Upper bound in milliseconds for each ProcessMessagesUntil wait; a wait ends as soon as its
// condition holds, so this only limits how long a failing test waits.
constexpr uint32_t WaitMs = 10000;

std::shared_ptr<ISoundDevice> FileDevice(const std::string& capture, const std::string& playback) {
  return MakeSoundDevice(TSoundBackendChoice{TSoundBackend::File, capture, playback});
}

// Removes the temporary file when the test leaves its scope, even after a failed ASSERT has
// returned early; a failed remove is ignored.
struct TRemoveOnExit {
  std::string path;
  ~TRemoveOnExit() { std::remove(path.c_str()); }
};

}  // namespace

TEST(FileBackend, CaptureDeliversTheWavSamplesInOrderAtRealTimePaceThenSilence) {
  // 4000 samples (0.5 s): five 120 ms buffers bring them and the silence after.
  std::vector<int16_t> samples(4000);
  // The values change from sample to sample, so a reordered, repeated or dropped stretch would
  // fail the comparison below.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 30000 - 15000 + 1);
  const TRemoveOnExit file{TempPath("capture.wav")};
  WriteFileBytes(file.path, BuildWav(samples));

  TSndPlay snd(nullptr, FileDevice(file.path, ""));
  // Two frames beyond the file's samples, so the capture must also show at least two frames of the
  // silence that follows the end of the file.
  const size_t wanted = samples.size() + 2 * TSndPlay::FrameSamples;
  std::vector<int16_t> captured;
  const auto start = std::chrono::steady_clock::now();
  snd.StartRecording();
  ASSERT_TRUE(ProcessMessagesUntil(
      [&] {
        // Drains every ready frame on each poll, so frames do not pile up while the loop waits for
        // the total.
        while (snd.FrameCount() > 0) {
          int16_t frame[TSndPlay::FrameSamples];
          snd.ReadFrame(frame);
          captured.insert(captured.end(), frame, frame + TSndPlay::FrameSamples);
        }
        return captured.size() >= wanted;
      },
      WaitMs));
  // Taken before Stop, so it measures only how long the samples took to arrive.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  snd.Stop();

  ASSERT_GE(captured.size(), wanted);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), captured.begin()));
  EXPECT_TRUE(std::all_of(captured.begin() + samples.size(), captured.end(), [](int16_t s) { return s == 0; }));
  // The fifth buffer is due 600 ms after recording began.
  EXPECT_GE(elapsed, std::chrono::milliseconds(600));
}

TEST(FileBackend, FramesWrittenComeOutAsAValidWavOfExactlyThoseSamples) {
  const TRemoveOnExit file{TempPath("playback.wav")};
  constexpr size_t Frames = 12;
  std::vector<int16_t> samples(Frames * TSndPlay::FrameSamples);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 11 - 9000);

  TSndPlay snd(nullptr, FileDevice("", file.path));
  snd.StartPlaying(8000);
  for (size_t f = 0; f < Frames; ++f) snd.WriteFrame(samples.data() + f * TSndPlay::FrameSamples);
  // Waits until the device holds no buffers, so all twelve frames have been handed to the backend
  // before Stop.
  ASSERT_TRUE(ProcessMessagesUntil([&] { return snd.BuffersWithDevice() == 0; }, WaitMs));
  snd.Stop();

  // The file must equal, byte for byte, a WAV built from exactly these samples, so once Stop has
  // run its header sizes must match the twelve frames.
  std::vector<uint8_t> expected = BuildWav(samples);
  EXPECT_EQ(ReadFileBytes(file.path), expected);
}

TEST(FileBackend, CaptureFileThatCannotBeUsedIsRefusedWithItsReason) {
  const std::vector<int16_t> samples(800, 1234);
  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // empty: accepted
    size_t readableBytes;
  };
  // Each shape changes one thing from the default WAV that BuildWav makes.
  TWavShape stereo, rate44k, eightBit, noData, dataFirst, lying, listFirst, floatFormat;
  stereo.channels = 2;
  rate44k.rate = 44100;
  eightBit.bits = 8;
  floatFormat.format = 3;
  noData.withData = false;
  dataFirst.fmtFirst = false;
  lying.extraDataSize = 100000;
  listFirst.listChunkFirst = true;
  std::vector<uint8_t> truncated = BuildWav(samples);
  // Thirty bytes ends the file early, the case expected to fail with "short fmt chunk".
  truncated.resize(30);
  // Accepted cases give 800 samples of 2 bytes, so 1600 bytes; the file whose data size runs past
  // its end still gives only those 1600, so reading stops at the real end of the file.
  const std::vector<TCase> cases = {
      {"16-bit mono 8000 Hz", BuildWav(samples), "", 1600},
      {"chunk before fmt", BuildWav(samples, listFirst), "", 1600},
      {"data size past the end of the file", BuildWav(samples, lying), "", 1600},
      {"not RIFF", std::vector<uint8_t>(64, 'x'), "is not a RIFF/WAVE file", 0},
      {"truncated in fmt", truncated, "short fmt chunk", 0},
      {"stereo", BuildWav(samples, stereo), "is not 16-bit mono PCM at 8000 Hz", 0},
      {"44100 Hz", BuildWav(samples, rate44k), "is not 16-bit mono PCM at 8000 Hz", 0},
      {"8-bit", BuildWav(samples, eightBit), "is not 16-bit mono PCM at 8000 Hz", 0},
      {"float samples", BuildWav(samples, floatFormat), "is not 16-bit mono PCM at 8000 Hz", 0},
      {"no data chunk", BuildWav(samples, noData), "has no data chunk", 0},
      {"data before fmt", BuildWav(samples, dataFirst), "data chunk before the fmt chunk", 0},
  };
  const TRemoveOnExit file{TempPath("shapes.wav")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file.path, c.bytes);
    // A new reader for each case, so nothing from the previous file carries over.
    TFileBackendWavReader reader;
    std::string failure;
    const bool opened = reader.Open(file.path, 8000, failure);
    if (*c.reason == '\0') {
      ASSERT_TRUE(opened) << failure;
      // The 4000-byte buffer is larger than any accepted file's data, so one Read gets all of it
      // and the next must return 0.
      std::vector<uint8_t> all(4000);
      EXPECT_EQ(reader.Read(all.data(), all.size()), c.readableBytes);
      EXPECT_EQ(reader.Read(all.data(), all.size()), 0u);
    } else {
      EXPECT_FALSE(opened);
      // Only the reason has to appear in the message, so the message may carry more, such as the
      // path.
      EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    }
  }
}

TEST(FileBackend, MissingFilesLeaveTheObjectSilentAndSayWhy) {
  std::mutex linesLock;
  std::vector<std::string> lines;
  // Collects every log line; the mutex guards the vector against calls made from any thread.
  SetLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesLock);
    lines.push_back(line);
  });
  TSndPlay snd(nullptr, FileDevice("/nonexistent/in.wav", "/nonexistent/out.wav"));
  snd.StartRecording();
  // A file that cannot be opened still leaves the object in the mode it was asked for; it just
  // yields no frames.
  EXPECT_EQ(snd.Mode(), TSndPlay::ModeRecording);
  EXPECT_EQ(snd.FrameCount(), 0);
  snd.StartPlaying(8000);
  EXPECT_EQ(snd.Mode(), TSndPlay::ModePlaying);
  snd.Stop();
  // The sink captures local variables by reference, so it is removed before they are read and
  // before they go out of scope.
  SetLogSink({});
  // Exactly two lines: one for each file.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("cannot open \"/nonexistent/in.wav\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("cannot create \"/nonexistent/out.wav\""), std::string::npos) << lines[1];
}

TEST(NullBackend, CaptureDeliversSilenceAndPlaybackTakesEveryBlock) {
  TSndPlay capture(nullptr, MakeSoundDevice(TSoundBackendChoice{TSoundBackend::Null, {}, {}}));
  capture.StartRecording();
  ASSERT_TRUE(ProcessMessagesUntil([&] { return capture.FrameCount() >= 6; }, WaitMs));
  // Filled with 0xAB so the check shows that ReadFrame set every byte to zero.
  std::vector<uint8_t> frame(TSndPlay::FrameBytes, 0xAB);
  capture.ReadFrame(frame.data());
  EXPECT_EQ(frame, std::vector<uint8_t>(TSndPlay::FrameBytes, 0));

  TSndPlay playback(nullptr, MakeSoundDevice(TSoundBackendChoice{TSoundBackend::Null, {}, {}}));
  playback.StartPlaying(8000);
  const auto frames = NumberedFrames(1, 80);  // 20 blocks: more than 16 buffers, so they must come back
  for (int f = 0; f < 80; ++f) {
    playback.WriteFrame(frames.data() + f * TSndPlay::FrameBytes);
    // After every fourth frame, which fills one block, waits until all buffers have come back, so
    // at most one block is with the device at a time.
    if (f % 4 == 3) {
      ASSERT_TRUE(ProcessMessagesUntil([&] { return playback.BuffersWithDevice() == 0; }, WaitMs));
    }
  }
}
