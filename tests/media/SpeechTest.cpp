/*
 * Checks the speech helpers. Voices are listed by index and named through VoiceName. SpeakToStream
 * appends synthesized 16-bit audio to a memory stream and rewinds it to the start, or leaves the
 * stream untouched on a bad voice or empty text. A final case has two threads speak the same text
 * and expects identical bytes.
 */
#include "media/Speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace vox;

namespace {

// Returns the first voice whose name contains part, or -1 when none does.
int FindVoice(const std::string& part) {
  for (int i = 0; i < VoiceCount(); ++i)
    if (VoiceName(i).find(part) != std::string::npos) return i;
  return -1;
}

double Rms(const TMemoryStream& s) {
  double sum = 0;
  const int64_t count = s.Size() / 2;
  for (int64_t i = 0; i < count; ++i) {
    // Joins the low and high byte, little-endian, and the cast to int16_t restores the sign.
    const auto v = static_cast<int16_t>(s.Memory()[2 * i] | s.Memory()[2 * i + 1] << 8);
    sum += static_cast<double>(v) * v;
  }
  return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

}  // namespace

TEST(Speech, VoicesByPosition) {
  ASSERT_GE(VoiceCount(), 5);
  EXPECT_EQ(VoiceName(0), "kal");
  EXPECT_EQ(VoiceName(1), "kal16");
  // An index equal to the count, like a negative one, names no voice and gives an empty string.
  EXPECT_EQ(VoiceName(VoiceCount()), "");
  EXPECT_EQ(VoiceName(-1), "");
}

// "Hello world" takes about a second: 16000 bytes per second of 8000 Hz 16-bit samples.
TEST(Speech, ShortTextGivesAboutASecondOfAudio) {
  const int english = FindVoice("English");
  for (int voice : {0, 1, FindVoice("slt"), english}) {
    if (voice < 0) continue;  // an eSpeak NG without English data
    SCOPED_TRACE(VoiceName(voice));
    TMemoryStream out;
    SpeakToStream("Hello world", voice, out);
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(out.Size() % 2, 0);
    EXPECT_GT(out.Size(), 8000);   // more than half a second
    EXPECT_LT(out.Size(), 48000);  // less than three seconds
    EXPECT_GT(Rms(out), 300);      // not silence
  }
}

TEST(Speech, AudioIsAppendedToWhatTheStreamHolds) {
  TMemoryStream out;
  const uint8_t head[4] = {1, 2, 3, 4};
  out.Write(head, 4);
  SpeakToStream("yes", 0, out);
  ASSERT_GT(out.Size(), 4);
  // Position is back at 0, the start of the whole stream rather than of the new audio, and the
  // four bytes written before stay in front.
  EXPECT_EQ(out.Position(), 0);
  EXPECT_EQ(out.Memory()[3], 4);
}

TEST(Speech, FailuresLeaveTheStreamAsItWas) {
  struct Case {
    const char* name;
    std::string text;
    int voice;
  };
  const Case cases[] = {
      {"voice beyond the last", "hello", VoiceCount()},
      {"negative voice", "hello", -1},
      {"empty text", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream out;
    const uint8_t head[3] = {9, 9, 9};
    out.Write(head, 3);
    SpeakToStream(c.text, c.voice, out);
    EXPECT_EQ(out.Size(), 3);
    EXPECT_EQ(out.Position(), 3);
  }
}

TEST(Speech, TwoThreadsSpeakAtOnce) {
  TMemoryStream a, b;
  std::thread other([&] { SpeakToStream("one two three", 0, a); });
  SpeakToStream("one two three", 0, b);
  other.join();
  ASSERT_GT(a.Size(), 0);
  ASSERT_EQ(a.Size(), b.Size());
  EXPECT_TRUE(std::equal(a.Memory(), a.Memory() + a.Size(), b.Memory()));
}
