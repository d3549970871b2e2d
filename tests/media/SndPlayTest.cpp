// TSndPlay's buffers, markers, capture queue and gathering, through a fake device.
#include "media/SndPlay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>

#include "SndPlayFakeDevice.h"
#include "SndPlayTestFrames.h"
#include "platform/Log.h"
#include "platform/MessageWindow.h"

using namespace vox;
using namespace vox::test;

namespace {

// Upper bound, in milliseconds, on pumping messages while waiting for a done notice to arrive.
constexpr uint32_t WaitMs = 5000;

class SndPlayTest : public ::testing::Test {
protected:
  // Each test gets a fresh TSndPlay over a shared fake device. fake_ is kept so tests can hand
  // buffers back and inspect what was queued or played.
  SndPlayTest() : fake_(std::make_shared<TFakeSoundDevice>()), snd_(std::make_unique<TSndPlay>(nullptr, fake_)) {}

  // Hands capture buffers back on another thread, as a device does: frames first, first+1, ...
  void Capture(int first, int buffers) {
    // The device thread is joined at once, so each completion has run before Capture returns.
    // Buffer b carries six frames numbered first + b*6 onward, as Range(1, 6) after one buffer
    // shows.
    std::thread device([&] {
      for (int b = 0; b < buffers; ++b) {
        ASSERT_TRUE(fake_->CompleteNext(NumberedFrames(first + b * 6, TSndPlay::BufferFrames)));
      }
    });
    device.join();
  }

  // Hands the oldest playback block back on another thread.
  void FinishBlock() {
    std::thread device([&] { ASSERT_TRUE(fake_->CompleteNext()); });
    device.join();
  }

  void Write(int first, int count) {
    const auto frames = NumberedFrames(first, count);
    for (int f = 0; f < count; ++f) snd_->WriteFrame(frames.data() + f * TSndPlay::FrameBytes);
  }

  // Drains the capture queue and returns the number of each frame read, oldest first.
  std::vector<int> ReadAll() {
    std::vector<int> numbers;
    uint8_t frame[TSndPlay::FrameBytes];
    while (snd_->FrameCount() > 0) {
      snd_->ReadFrame(frame);
      numbers.push_back(FrameNumbers(frame, sizeof frame).at(0));
    }
    return numbers;
  }

  // Counts only queued blocks of GatherBytes, so capture buffers left with the device by
  // StartRecording are not taken for playback blocks.
  size_t QueuedPlaybackBlocks() const {
    size_t blocks = 0;
    for (const auto& b : fake_->Queued()) blocks += b.size() == TSndPlay::GatherBytes ? 1 : 0;
    return blocks;
  }

  std::shared_ptr<TFakeSoundDevice> fake_;
  std::unique_ptr<TSndPlay> snd_;
};

std::vector<int> Range(int first, int last) {
  std::vector<int> numbers(last - first + 1);
  std::iota(numbers.begin(), numbers.end(), first);
  return numbers;
}

}  // namespace

TEST_F(SndPlayTest, RecordingHandsAllSixteenBuffersToTheDeviceAndTakesEachBackAfterUse) {
  snd_->StartRecording();
  EXPECT_EQ(snd_->Mode(), TSndPlay::ModeRecording);
  EXPECT_EQ(fake_->QueuedCount(), size_t(TSndPlay::BufferCount));
  EXPECT_EQ(snd_->FrameCount(), 0);
  Capture(1, 1);
  // Capture hands one buffer back and TSndPlay queues it again, so the device still holds all of
  // them.
  EXPECT_EQ(fake_->QueuedCount(), size_t(TSndPlay::BufferCount));
  EXPECT_EQ(ReadAll(), Range(1, 6));
}

// Twelve frames are captured but only nine are kept: frames 1–8 stay and the newest, 12, takes the
// last place, so 9–11 are lost.
TEST_F(SndPlayTest, TwelveFramesCapturedNoneReadGiveTheFirstEightAndTheTwelfth) {
  snd_->StartRecording();
  Capture(1, 2);
  EXPECT_EQ(snd_->FrameCount(), 9);
  std::vector<int> expected = Range(1, 8);
  expected.push_back(12);
  EXPECT_EQ(ReadAll(), expected);
}

TEST_F(SndPlayTest, ReadFrameOnAnEmptyQueueLeavesTheDestinationAsItWas) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"never opened", [] {}},
      {"recording, nothing captured", [&] { snd_->StartRecording(); }},
      {"queue read empty", [&] {
         snd_->StartRecording();
         Capture(1, 1);
         ReadAll();
       }},
  };
  for (const auto& [name, setUp] : cases) {
    SCOPED_TRACE(name);
    // Each case starts from a new object on the same fake, and the destination's 0xAB fill must
    // survive ReadFrame untouched.
    snd_ = std::make_unique<TSndPlay>(nullptr, fake_);
    setUp();
    std::vector<uint8_t> destination(TSndPlay::FrameBytes, 0xAB);
    snd_->ReadFrame(destination.data());
    EXPECT_EQ(destination, std::vector<uint8_t>(TSndPlay::FrameBytes, 0xAB));
    EXPECT_EQ(snd_->FrameCount(), 0);
  }
}

TEST_F(SndPlayTest, PlaybackGoesToTheDeviceInBlocksOfFourFrames) {
  snd_->StartPlaying(8000);
  // Eleven frames make two full blocks of four; frames 9–11 wait for a fourth and never reach the
  // device.
  Write(1, 11);
  const auto queued = fake_->Queued();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(FrameNumbers(queued[0]), Range(1, 4));
  EXPECT_EQ(FrameNumbers(queued[1]), Range(5, 8));
}

TEST_F(SndPlayTest, ThreeWritesThenStopReachNothingAndTheNextOpenStartsEmpty) {
  snd_->StartPlaying(8000);
  Write(1, 3);
  EXPECT_EQ(fake_->QueuedCount(), 0u);
  // Stop drops the three gathered frames, so the next open's first block is 11–14 with nothing
  // left over.
  snd_->Stop();
  EXPECT_TRUE(fake_->Played().empty());

  snd_->StartPlaying(8000);
  Write(11, 4);
  const auto queued = fake_->Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(FrameNumbers(queued[0]), Range(11, 14));
}

TEST_F(SndPlayTest, WritesWhileRecordingOrClosedAreIgnored) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"never opened", [] {}},
      {"recording", [&] { snd_->StartRecording(); }},
      {"stopped after playing", [&] {
         snd_->StartPlaying(8000);
         snd_->Stop();
       }},
  };
  for (const auto& [name, setUp] : cases) {
    SCOPED_TRACE(name);
    snd_ = std::make_unique<TSndPlay>(nullptr, fake_);
    setUp();
    Write(1, 8);
    EXPECT_EQ(QueuedPlaybackBlocks(), 0u);
    EXPECT_EQ(snd_->BuffersWithDevice(), 0);
  }
  EXPECT_TRUE(fake_->Played().empty());
}

TEST_F(SndPlayTest, StartingOneDirectionClosesTheOtherFirst) {
  struct TCase {
    const char* name;
    bool recordFirst;
    std::vector<std::string> events;
    uint8_t mode;
  };
  const std::vector<TCase> cases = {
      {"playing, then recording", false, {"open playback 8000", "close playback", "open capture 8000"},
       TSndPlay::ModeRecording},
      {"recording, then playing", true, {"open capture 8000", "close capture", "open playback 8000"},
       TSndPlay::ModePlaying},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake per case keeps the event list to this case's opens and closes.
    fake_ = std::make_shared<TFakeSoundDevice>();
    snd_ = std::make_unique<TSndPlay>(nullptr, fake_);
    int stopped = 0;
    snd_->OnStopped = [&](TSndPlay* sender) {
      EXPECT_EQ(sender, snd_.get());
      ++stopped;
    };
    if (c.recordFirst) {
      snd_->StartRecording();
      snd_->StartPlaying(8000);
    } else {
      snd_->StartPlaying(8000);
      snd_->StartRecording();
    }
    EXPECT_EQ(fake_->Events(), c.events);
    EXPECT_EQ(snd_->Mode(), c.mode);
    EXPECT_EQ(stopped, 1);
    // The handler captures the local counter by reference, so it is cleared before that counter
    // goes out of scope.
    snd_->OnStopped = nullptr;
  }
}

TEST_F(SndPlayTest, StopClosesOnceAndTheDestructorCloses) {
  int stopped = 0;
  snd_->OnStopped = [&](TSndPlay*) { ++stopped; };
  snd_->Stop();  // closed: nothing
  EXPECT_EQ(stopped, 0);
  snd_->StartPlaying(8000);
  snd_->Stop();
  // A second Stop on a closed object neither closes again nor calls OnStopped.
  snd_->Stop();
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(snd_->Mode(), TSndPlay::ModeClosed);

  snd_->StartRecording();
  snd_->OnStopped = nullptr;
  // Destroying the object while recording closes the capture stream, the last event the fake
  // records.
  snd_.reset();
  EXPECT_EQ(fake_->Events().back(), "close capture");
}

TEST_F(SndPlayTest, FramesCapturedBeforeAStopAreStillAtTheHeadAfterANewStart) {
  snd_->StartRecording();
  Capture(1, 1);
  uint8_t frame[TSndPlay::FrameBytes];
  for (int i = 0; i < 3; ++i) snd_->ReadFrame(frame);  // 1..3
  // Stop leaves frames 4–6 in the queue; the next start appends 7–12 behind them.
  snd_->Stop();
  EXPECT_EQ(snd_->FrameCount(), 3);
  snd_->StartRecording();
  Capture(7, 1);
  EXPECT_EQ(ReadAll(), Range(4, 12));
}

TEST_F(SndPlayTest, WithAllSixteenBuffersInFlightTheNextBlockIsDroppedWhole) {
  snd_->StartPlaying(8000);
  // 64 frames fill sixteen blocks of four, one per buffer, so every buffer is with the device.
  Write(1, 64);
  EXPECT_EQ(fake_->QueuedCount(), 16u);
  EXPECT_EQ(snd_->BuffersWithDevice(), 16);
  Write(65, 4);  // every buffer with the device: dropped
  EXPECT_EQ(fake_->QueuedCount(), 16u);

  FinishBlock();
  // The notice reaches this thread only when it pumps its messages.
  EXPECT_EQ(snd_->BuffersWithDevice(), 16);
  ASSERT_TRUE(ProcessMessagesUntil([&] { return snd_->BuffersWithDevice() == 15; }, WaitMs));

  // The freed buffer takes 69–72, so the queue ends there and the dropped 65–68 never appear; the
  // first block played is 1–4.
  Write(69, 4);
  const auto queued = fake_->Queued();
  ASSERT_EQ(queued.size(), 16u);
  EXPECT_EQ(FrameNumbers(queued.back()), Range(69, 72));  // the dropped frames are gone
  EXPECT_EQ(FrameNumbers(fake_->Played().at(0)), Range(1, 4));
}

TEST_F(SndPlayTest, DoneNoticesOfAnEarlierOpenFreeNoBufferOfTheNextOne) {
  snd_->StartPlaying(8000);
  Write(1, 64);
  for (int b = 0; b < 16; ++b) FinishBlock();  // notices wait, not yet pumped
  snd_->Stop();
  snd_->StartPlaying(8000);
  Write(101, 64);
  EXPECT_EQ(snd_->BuffersWithDevice(), 16);
  // All sixteen stale notices are pumped here, yet the count stays 16. Notices from the closed
  // open free none of the new buffers, so the block written next is dropped and the queue stays at
  // sixteen.
  EXPECT_EQ(ProcessMessages(), 16);
  EXPECT_EQ(snd_->BuffersWithDevice(), 16);
  Write(201, 4);
  EXPECT_EQ(fake_->QueuedCount(), 16u);
}

TEST_F(SndPlayTest, ADeviceThatCannotOpenLeavesTheObjectSilentAndSaysWhyOnce) {
  std::mutex linesLock;
  std::vector<std::string> lines;
  SetLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesLock);
    lines.push_back(line);
  });
  fake_->FailOpen(true);

  // The open fails but Mode still reports recording; nothing is ever captured.
  snd_->StartRecording();
  EXPECT_EQ(snd_->Mode(), TSndPlay::ModeRecording);
  EXPECT_EQ(snd_->FrameCount(), 0);
  snd_->Stop();
  EXPECT_EQ(snd_->Mode(), TSndPlay::ModeClosed);
  // A second failed capture open logs nothing new, so the log ends up with one line per direction,
  // as the check on two lines shows.
  snd_->StartRecording();

  // Starting playback closes the failed recording and fails its own open; writes then reach no
  // buffer.
  snd_->StartPlaying(8000);
  EXPECT_EQ(snd_->Mode(), TSndPlay::ModePlaying);
  Write(1, 8);
  EXPECT_EQ(snd_->BuffersWithDevice(), 0);
  snd_->Stop();
  SetLogSink({});

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("fake: no capture device"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("fake: no playback device"), std::string::npos) << lines[1];
}

TEST_F(SndPlayTest, CaptureOnTheDeviceThreadWhileTheWorkerReadsKeepsFramesInOrder) {
  snd_->StartRecording();
  constexpr int Buffers = 200;
  std::atomic<bool> done{false};
  std::thread device([&] {
    for (int b = 0; b < Buffers; ++b) fake_->CompleteNext(NumberedFrames(1 + b * 6, TSndPlay::BufferFrames));
    done = true;
  });
  std::vector<int> read;
  uint8_t frame[TSndPlay::FrameBytes];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  // The loop ends once the device is done and the queue is drained, or at the deadline, so a stuck
  // reader cannot hang the test.
  while ((!done || snd_->FrameCount() > 0) && std::chrono::steady_clock::now() < deadline) {
    if (snd_->FrameCount() > 0) {
      snd_->ReadFrame(frame);
      read.push_back(FrameNumbers(frame, sizeof frame).at(0));
    }
  }
  device.join();
  ASSERT_FALSE(read.empty());
  // Sorted with no repeats means frames may be dropped but never reordered or read twice. The last
  // must be 1200, the sixth frame of the final buffer.
  EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
  EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end());  // no frame twice
  EXPECT_EQ(read.back(), Buffers * 6);  // the latest frame is never the one dropped
}
