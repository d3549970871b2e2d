// Playing a WAV file or a spoken text into a connected call: what is sent in place of the
// microphone, and OnPlayCompleted.
#include <gtest/gtest.h>

#include <fstream>

#include "media/Speech.h"
#include "platform/TickCount.h"
#include "sip/MediaCall.h"
#include "sip/MediaSignals.h"

using namespace vox;
using namespace vox::test;

namespace {

// All 0x7F bytes is the payload these tests treat as the line's filler while it has nothing to
// play.
bool IsFiller(const TPayload& payload) {
  return std::all_of(payload.begin(), payload.end(), [](uint8_t b) { return b == 0x7F; });
}

std::vector<int16_t> Ramp(std::size_t count) {
  std::vector<int16_t> samples(count);
  // Sample i is 61*i - 30000, so 1000 samples run from -30000 to 30939, all distinct, so a
  // misplaced sample fails the comparison.
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i * 61 - 30000);
  return samples;
}

// Writes a 44-byte header for 8000 Hz mono 16-bit PCM (byte rate 16000, block align 2), then the
// samples; put emits the lowest `bytes` bytes of v, lowest first.
void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
  };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  put(36 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
  out.write("data", 4);
  put(dataBytes, 4);
  for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
}

}  // namespace

TEST(MediaRequest, PlayedInPlaceOfTheMicrophone) {
  const std::string wav = ::testing::TempDir() + "media_request_" + std::to_string(GetTickCount()) + ".wav";
  WriteWav(wav, Ramp(1000));
  struct Case {
    const char* name;
    std::string file;  // PlayWavFile when not empty, else Speak(text)
    std::string text;
    int voice;
    std::size_t fewest, most;  // packets of audio sent
  };
  // 1000 samples fill 6 packets of 160 (960 samples), and the 40 left over are not expected as a
  // seventh. The missing file and the voice index past VoiceCount() send no audio, yet the loop
  // below still only ends after OnPlayCompleted.
  const Case cases[] = {
      {"WAV of 1000 samples: 6 packets", wav, "", 0, 6, 6},
      {"missing WAV file: nothing", wav + ".missing", "", 0, 0, 0},
      {"spoken text", "", "Hello world", 0, 25, 150},
      {"voice beyond the last: nothing", "", "Hello world", VoiceCount() + 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMediaCall call;
    ASSERT_NO_FATAL_FAILURE(call.Connect());
    call.Line().SetVoiceIndex(c.voice);
    // Waiting for a first packet makes sure the stream is running before the request is made.
    ASSERT_TRUE(call.NextRtp().has_value());  // the call is sending filler
    if (!c.file.empty()) {
      call.Line().PlayWavFile(c.file);
    } else {
      call.Line().Speak(c.text);
    }
    // Everything up to the first filler after OnPlayCompleted.
    std::vector<TPayload> audio;
    std::optional<uint16_t> lastSequence;
    bool completed = false;
    // Reads until one filler after OnPlayCompleted. On a filler before completion the event is
    // checked without waiting; if audio has already been seen, that filler means playback ended,
    // so the event must come within WaitMs. Fillers before any audio just keep the loop going.
    for (;;) {
      const std::optional<TRtpSeen> packet = call.NextRtp();
      ASSERT_TRUE(packet.has_value());
      if (lastSequence) {
        // The uint16_t cast makes 65535 followed by 0 count as consecutive.
        ASSERT_EQ(packet->Header.Sequence, static_cast<uint16_t>(*lastSequence + 1)) << "a gap in the stream";
      }
      lastSequence = packet->Header.Sequence;
      if (!IsFiller(packet->Payload)) {
        ASSERT_FALSE(completed) << "audio after OnPlayCompleted";
        audio.push_back(packet->Payload);
        continue;
      }
      if (completed) break;
      completed = call.WaitEvent("PlayCompleted", 0);
      if (!completed && !audio.empty()) {
        ASSERT_TRUE(call.WaitEvent("PlayCompleted")) << "filler after the audio without OnPlayCompleted";
        completed = true;
      }
    }
    EXPECT_GE(audio.size(), c.fewest);
    EXPECT_LE(audio.size(), c.most);
    if (c.file == wav) {
      const std::vector<int16_t> samples = Ramp(1000);
      // Sample n sits in packet n/160 at byte n%160, e.g. sample 500 in packet 3 at byte 20; the
      // expected byte goes from linear to u-law, then to A-law.
      for (std::size_t n = 0; n < 960; ++n)
        ASSERT_EQ(audio[n / 160][n % 160], ULawToALaw(LinearToULaw(samples[n]))) << "sample " << n;
    }
    EXPECT_EQ(call.Line().GetCallState(), TSIPLine::InCall);
    EXPECT_TRUE(call.SendersRight());
  }
  std::remove(wav.c_str());
}

// A request made while playing waits for the call to be back in InCall, then plays.
TEST(MediaRequest, RequestDuringPlaybackFollowsIt) {
  const std::string wav = ::testing::TempDir() + "media_request_twice_" + std::to_string(GetTickCount()) + ".wav";
  WriteWav(wav, Ramp(1600));  // 10 packets
  TMediaCall call;
  ASSERT_NO_FATAL_FAILURE(call.Connect());
  call.Line().PlayWavFile(wav);
  std::optional<TRtpSeen> packet;
  while ((packet = call.NextRtp()) && IsFiller(packet->Payload)) {
  }
  ASSERT_TRUE(packet.has_value());
  call.Line().PlayWavFile(wav);  // during the first playback
  ASSERT_TRUE(call.WaitEvent("PlayCompleted"));
  // Passing the current event count makes this wait for a second PlayCompleted rather than find
  // the first again.
  ASSERT_TRUE(call.WaitEvent("PlayCompleted", TMediaCall::WaitMs, call.Events().size()));
  // Starts at 1 for the first audio packet, already consumed by the search loop above; 1600
  // samples make 10 packets per playback, so 20 for both.
  int audio = 1;
  while ((packet = call.NextRtp(0))) audio += IsFiller(packet->Payload) ? 0 : 1;
  EXPECT_EQ(audio, 20);
  std::remove(wav.c_str());
}
