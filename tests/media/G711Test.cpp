#include "media/G711.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <set>

using namespace vox;

namespace {

// u-law encoding written out from its definition: clip, add the bias, find the segment as the
// position of the biased magnitude's top bit above bit 7, take the 16 steps inside it by division,
// complement, and never send the all-zero code.
uint8_t ReferenceULaw(int sample) {
  const bool negative = sample < 0;
  const int magnitude = std::min(negative ? -sample : sample, 32635) + 132;
  const int segment = std::bit_width(static_cast<unsigned>(magnitude)) - 8;  // 132..32767 -> 0..7
  const int step = (magnitude - (128 << segment)) / (8 << segment);
  const int code = 0xFF - ((negative ? 0x80 : 0) + segment * 16 + step);
  return static_cast<uint8_t>(code == 0 ? 0x02 : code);
}

}  // namespace

TEST(G711, LinearToULawMatchesItsDefinitionForEverySample) {
  for (int s = -32768; s <= 32767; ++s)
    ASSERT_EQ(LinearToULaw(static_cast<int16_t>(s)), ReferenceULaw(s)) << "sample " << s;
}

TEST(G711, FixedValues) {
  EXPECT_EQ(LinearToULaw(0), 0xFF);
  EXPECT_EQ(LinearToULaw(-1), 0x7F);
  EXPECT_EQ(LinearToULaw(1000), 0xCE);
  EXPECT_EQ(LinearToULaw(32767), 0x80);
  for (int s = -32768; s <= -32636; ++s) EXPECT_EQ(LinearToULaw(static_cast<int16_t>(s)), 0x02);
  EXPECT_EQ(LinearToULaw(-31612), 0x02);  // the zero trap covers the whole loudest step
  EXPECT_EQ(LinearToULaw(-31611), 0x01);

  EXPECT_EQ(ULawToLinear(0xFF), 0);
  EXPECT_EQ(ULawToLinear(0x7F), 0);
  EXPECT_EQ(ULawToLinear(0x80), 32124);
  EXPECT_EQ(ULawToLinear(0x00), -32124);
  EXPECT_EQ(ULawToLinear(0x02), -30076);

  EXPECT_EQ(ALawToULaw(0xD5), 0xFE);
  EXPECT_EQ(ALawToULaw(0x55), 0x7E);
  EXPECT_EQ(ULawToALaw(0xFF), 0xD5);
  EXPECT_EQ(ULawToALaw(0x7F), 0x55);
  EXPECT_EQ(ULawToALaw(0x80), 0xAA);
  EXPECT_EQ(ULawToALaw(0x00), 0x2A);

  // Silence goes out as 0xD5, and 0xD5 plays as +8.
  EXPECT_EQ(ULawToALaw(LinearToULaw(0)), 0xD5);
  EXPECT_EQ(ULawToLinear(ALawToULaw(0xD5)), 8);
}

TEST(G711, ULawDecodeIsOddSymmetricAndMonotonic) {
  for (int code = 0; code < 128; ++code)
    EXPECT_EQ(ULawToLinear(static_cast<uint8_t>(code)), -ULawToLinear(static_cast<uint8_t>(code | 0x80)));
  // 0x00 .. 0x7F run from -32124 up to 0, 0x80 .. 0xFF from 32124 down to 0.
  for (int code = 1; code < 128; ++code)
    EXPECT_GT(ULawToLinear(static_cast<uint8_t>(code)), ULawToLinear(static_cast<uint8_t>(code - 1)));
}

TEST(G711, ULawDecodeThenEncodeGivesTheCodeBack) {
  for (int code = 0; code < 256; ++code) {
    if (code == 0x00 || code == 0x7F) continue;  // the zero trap, and negative zero encodes as +0
    EXPECT_EQ(LinearToULaw(ULawToLinear(static_cast<uint8_t>(code))), code) << "code " << code;
  }
}

TEST(G711, ExactlyTheListedALawCodesChangeOnTheWayThroughULaw) {
  const std::set<int> changing = {0x05, 0x48, 0x4A, 0x4C, 0x4E, 0x6B, 0x79, 0x7B,
                                  0x85, 0xC8, 0xCA, 0xCC, 0xCE, 0xEB, 0xF9, 0xFB};
  std::set<int> changed;
  for (int a = 0; a < 256; ++a)
    if (ULawToALaw(ALawToULaw(static_cast<uint8_t>(a))) != a) changed.insert(a);
  EXPECT_EQ(changed, changing);
}

TEST(G711, ULawCodesThroughALawAndBack) {
  // Both sign halves map onto themselves, and u-law -> A-law -> u-law moves a code by at most one
  // step (the two laws quantise differently, so some codes merge).
  for (int u = 0; u < 256; ++u) {
    const uint8_t a = ULawToALaw(static_cast<uint8_t>(u));
    const uint8_t back = ALawToULaw(a);
    EXPECT_EQ(back & 0x80, u & 0x80) << "code " << u;
    EXPECT_LE(std::abs((back & 0x7F) - (u & 0x7F)), 1) << "code " << u;
    EXPECT_EQ((a & 0x80) != 0, (u & 0x80) != 0) << "code " << u;
  }
}

TEST(G711, FrameHelpersMatchTheSampleConversions) {
  std::array<int16_t, PacketSamples> samples{};
  std::array<uint8_t, PacketSamples> alaw{};
  for (int start = -32768; start <= 32767; start += static_cast<int>(PacketSamples)) {
    for (std::size_t i = 0; i < PacketSamples; ++i)
      samples[i] = static_cast<int16_t>(std::min<int>(start + static_cast<int>(i), 32767));
    EncodeFrameALaw(samples, alaw);
    for (std::size_t i = 0; i < PacketSamples; ++i)
      ASSERT_EQ(alaw[i], ULawToALaw(LinearToULaw(samples[i]))) << "sample " << samples[i];
  }
  for (int first = 0; first < 256; first += static_cast<int>(PacketSamples)) {
    for (std::size_t i = 0; i < PacketSamples; ++i) alaw[i] = static_cast<uint8_t>(first + i);
    DecodeFrameALaw(alaw, samples);
    for (std::size_t i = 0; i < PacketSamples; ++i)
      ASSERT_EQ(samples[i], ULawToLinear(ALawToULaw(alaw[i]))) << "code " << int(alaw[i]);
  }
}
