/*
 * Builds RIFF WAVE files in memory and checks the conversions made from them. WavToALaw and
 * PcmToALaw rewrite a stream as A-law bytes cut to whole packets, WavToLinear8k returns 8000 Hz
 * mono samples, ReadWavHeader reports where the data lies, and ConvertPcm copies samples into
 * another stream. Put, Chunk, Fmt and Riff nest to make a file, SineData and Ramp make the sample
 * bodies, and Amplitude measures one frequency in the result.
 */
#include "media/WavToALaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "media/G711.h"
#include "media/WavHeader.h"

using namespace vox;

namespace {

using TBytes = std::vector<uint8_t>;

// Writes value's low bytes, lowest first, as RIFF fields are little-endian.
void Put(TBytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The size field counts the body only. An odd body gets one pad byte after it unless pad is false,
// which makes a malformed file.
TBytes Chunk(const std::string& name, const TBytes& body, bool pad = true) {
  TBytes out(name.begin(), name.end());
  Put(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (pad && body.size() % 2 == 1) out.push_back(0);
  return out;
}

struct TFormat {
  uint16_t tag = WavFormatPcm;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  uint16_t extension = 0;  // bytes after the 18-byte format (22 for an extensible format)
  uint16_t subTag = 0;     // sub-format tag of an extensible format
};

TBytes Fmt(const TFormat& f) {
  TBytes b;
  // Block and byte rate follow from the format: 2 channels at 16 bits give a block of 4 and, at
  // 44100 Hz, 176400 bytes a second.
  const uint16_t block = static_cast<uint16_t>(f.channels * f.bits / 8);
  Put(b, f.tag, 2);
  Put(b, f.channels, 2);
  Put(b, f.rate, 4);
  Put(b, f.rate * block, 4);
  Put(b, block, 2);
  Put(b, f.bits, 2);
  if (f.extension > 0) {
    Put(b, f.extension, 2);
    TBytes ext(f.extension, 0);
    // In an extensible format, byte 0 of the extension holds the valid bits and bytes 6–7 begin
    // the sub-format, which here carries subTag.
    if (f.extension >= 22) {
      ext[0] = static_cast<uint8_t>(f.bits);
      ext[6] = static_cast<uint8_t>(f.subTag);
      ext[7] = static_cast<uint8_t>(f.subTag >> 8);
    }
    b.insert(b.end(), ext.begin(), ext.end());
  }
  return Chunk("fmt ", b);
}

TBytes Riff(const std::vector<TBytes>& chunks) {
  TBytes body{'W', 'A', 'V', 'E'};
  for (const TBytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  TBytes file{'R', 'I', 'F', 'F'};
  Put(file, body.size(), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Samples of a sine at hz, amplitude amp (full scale 1.0), in the given encoding, interleaved
// over channels (channel c gets amp * gains[c]).
TBytes SineData(const TFormat& f, double hz, double amp, std::size_t frames, std::vector<double> gains = {1.0}) {
  TBytes out;
  // An extensible file is encoded by its sub-format tag, so a PCM sub-format gets integer samples.
  const uint16_t tag = f.tag == WavFormatExtensible ? f.subTag : f.tag;
  for (std::size_t n = 0; n < frames; ++n) {
    const double x = amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / f.rate);
    for (uint16_t c = 0; c < f.channels; ++c) {
      const double v = x * gains[c % gains.size()];
      if (tag == WavFormatFloat) {
        const float fv = static_cast<float>(v);
        uint32_t bits;
        std::memcpy(&bits, &fv, 4);
        Put(out, bits, 4);
      } else if (f.bits == 8) {
        // 8-bit samples are unsigned around 128. Wider ones scale full scale to 2 to the power
        // bits-1 and keep the low bytes of the two's complement value.
        Put(out, static_cast<uint8_t>(std::lround(128 + 127 * v)), 1);
      } else {
        const auto scaled = std::llround(v * std::ldexp(1.0, f.bits - 1));
        Put(out, static_cast<uint64_t>(scaled), f.bits / 8);
      }
    }
  }
  return out;
}

TBytes Samples16(const std::vector<int16_t>& samples) {
  TBytes out;
  for (int16_t s : samples) Put(out, static_cast<uint16_t>(s), 2);
  return out;
}

// Amplitude of the hz component of 8000 Hz samples (full scale 1.0).
double Amplitude(const std::vector<int16_t>& samples, double hz) {
  // Correlates the samples with a complex tone at hz; for a sine of amplitude A over whole cycles,
  // twice the magnitude over the count gives A.
  std::complex<double> sum;
  for (std::size_t n = 0; n < samples.size(); ++n)
    sum += std::polar(samples[n] / 32768.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / 8000);
  return 2 * std::abs(sum) / static_cast<double>(samples.size());
}

std::vector<int16_t> Ramp(std::size_t count) {
  std::vector<int16_t> samples(count);
  // Steps of 61 from -30000 stay inside int16 for the 1000 samples used (up to 30939) and give
  // every sample a distinct value.
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i * 61 - 30000);
  return samples;
}

TMemoryStream StreamOf(const TBytes& bytes) {
  TMemoryStream s;
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return s;
}

}  // namespace

TEST(WavToALaw, SixteenBit8kMonoIsCopiedAndCutToPackets) {
  const std::vector<int16_t> samples = Ramp(1000);
  TMemoryStream stream = StreamOf(Riff({Fmt({}), Chunk("data", Samples16(samples))}));
  WavToALaw(stream);
  ASSERT_EQ(stream.Size(), 960);  // 6 packets; the last 40 samples are dropped
  EXPECT_EQ(stream.Position(), 0);
  // Each output byte must equal the u-law code of its sample turned into A-law.
  for (std::size_t i = 0; i < 960; ++i)
    ASSERT_EQ(stream.Memory()[i], ULawToALaw(LinearToULaw(samples[i]))) << i;
}

TEST(WavToALaw, SilenceBecomesD5) {
  TMemoryStream stream = StreamOf(Riff({Fmt({}), Chunk("data", Samples16(std::vector<int16_t>(320, 0)))}));
  WavToALaw(stream);
  ASSERT_EQ(stream.Size(), 320);
  for (int64_t i = 0; i < stream.Size(); ++i) ASSERT_EQ(stream.Memory()[i], 0xD5);
}

// Other formats: the sine survives (frequency and level) and the length follows the rate.
TEST(WavToALaw, OtherFormatsAreConvertedTo8kMono) {
  struct Case {
    const char* name;
    TFormat format;
    std::size_t frames;
    std::vector<double> gains;  // per channel
    double level;               // expected amplitude of the 1 kHz sine after mixing
  };
  // Channels are averaged: stereo with gains 1 and 0 gives 0.5 × 1/2 = 0.25, and six channels with
  // three at 1 give 0.5 × 3/6 = 0.25.
  const Case cases[] = {
      {"11025 Hz 16-bit, one second", {WavFormatPcm, 1, 11025, 16}, 11025, {1.0}, 0.5},
      {"44100 Hz 16-bit stereo", {WavFormatPcm, 2, 44100, 16}, 44100, {1.0, 0.0}, 0.25},
      {"8000 Hz 8-bit", {WavFormatPcm, 1, 8000, 8}, 8000, {1.0}, 0.5},
      {"8000 Hz 16-bit stereo", {WavFormatPcm, 2, 8000, 16}, 8000, {1.0, 1.0}, 0.5},
      {"48000 Hz 24-bit", {WavFormatPcm, 1, 48000, 24}, 48000, {1.0}, 0.5},
      {"22050 Hz 32-bit", {WavFormatPcm, 1, 22050, 32}, 22050, {1.0}, 0.5},
      {"16000 Hz float", {WavFormatFloat, 1, 16000, 32}, 16000, {1.0}, 0.5},
      {"16000 Hz extensible PCM, 6 channels", {WavFormatExtensible, 6, 16000, 16, 22, WavFormatPcm},
       16000, {1.0, 1.0, 1.0, 0.0, 0.0, 0.0}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes file = Riff({Fmt(c.format), Chunk("data", SineData(c.format, 1000, 0.5, c.frames, c.gains))});
    const std::vector<int16_t> out = WavToLinear8k(file);
    EXPECT_EQ(out.size(), 8000u);  // one second
    // Past the converter's start-up, the 1 kHz sine at its level and nothing of note beside it.
    const std::vector<int16_t> middle(out.begin() + 400, out.end() - 400);
    EXPECT_NEAR(Amplitude(middle, 1000), c.level, 0.01);
    // A 1500 Hz reading stays near zero, so no alias or distortion of note sits beside the tone.
    EXPECT_LT(Amplitude(middle, 1500), 0.005);
  }
}

TEST(WavToALaw, Mono44100HzLengthFollowsTheRate) {
  const TFormat f{WavFormatPcm, 1, 44100, 16};
  // 114660 / 2 = 57330 samples, or 1.3 s; at 8000 Hz that is 10400 samples, exactly 65 packets of
  // 160.
  TMemoryStream stream = StreamOf(Riff({Fmt(f), Chunk("data", SineData(f, 440, 0.3, 114660 / 2))}));
  WavToALaw(stream);
  EXPECT_EQ(stream.Size(), 10400);  // 57330 samples at 44100 Hz are 10400 at 8000 Hz
}

// The chunk walk: what a file holds around its data, and how much audio comes out.
TEST(WavToALaw, ChunkWalk) {
  const std::vector<int16_t> samples = Ramp(480);
  const TBytes data = Chunk("data", Samples16(samples));
  const TBytes list = Chunk("LIST", {'I', 'N', 'F', 'O', 'a'});  // odd size, pad byte
  const TBytes fmt18 = Fmt({WavFormatPcm, 1, 8000, 16, 2});      // "fmt " of 20 bytes
  TBytes truncated = Riff({Fmt({}), data});
  // The data chunk's size still names 480 samples, but 200 bytes are gone, so only the 380 present
  // come out.
  truncated.resize(truncated.size() - 200);  // 100 samples missing
  // The three-byte LIST lacks its pad, so a walk that skips the expected pad byte lands one byte
  // past the next chunk's start, and nothing comes out.
  TBytes unpadded = Riff({Chunk("LIST", {'a', 'b', 'c'}, false), Fmt({}), data});
  struct Case {
    const char* name;
    TBytes file;
    std::size_t samples;  // leading samples of Ramp(480) expected out
  };
  const Case cases[] = {
      {"LIST with odd size before fmt and data", Riff({list, Fmt({}), data}), 480},
      {"fmt after LIST, fmt longer than 18 bytes", Riff({list, fmt18, data}), 480},
      {"LIST after data", Riff({Fmt({}), data, list}), 480},
      {"data cut short", truncated, 380},
      {"no data chunk", Riff({Fmt({}), list}), 0},
      {"no fmt chunk", Riff({list, data}), 0},
      {"fmt after data", Riff({data, Fmt({})}), 0},
      {"odd chunk without its pad byte", unpadded, 0},
      {"compressed format", Riff({Fmt({2, 1, 8000, 4}), data}), 0},
      {"rate 0", Riff({Fmt({WavFormatPcm, 1, 0, 16}), data}), 0},
      {"no channels", Riff({Fmt({WavFormatPcm, 0, 8000, 16}), data}), 0},
      {"not RIFF: raw samples", Samples16(samples), 0},
      {"empty", {}, 0},
      {"RIFF header alone", TBytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> out = WavToLinear8k(c.file);
    ASSERT_EQ(out.size(), c.samples);
    // Every case that yields audio yields the leading samples unchanged, as 8 kHz mono 16-bit
    // passes straight through.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), samples.begin()));
  }
}

TEST(WavToALaw, ChunkAfterDataStaysOutOfResampledAudio) {
  const TFormat f{WavFormatPcm, 1, 16000, 16};
  const TBytes loud = Chunk("LIST", TBytes(4000, 0x7F));  // would play as a loud burst
  const TBytes file = Riff({Fmt(f), Chunk("data", SineData(f, 1000, 0.0, 16000)), loud});
  const std::vector<int16_t> out = WavToLinear8k(file);
  EXPECT_EQ(out.size(), 8000u);
  // Only the data chunk's bytes are resampled; the 0x7F bytes after it would show as non-zero
  // samples.
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(WavToALaw, HeaderOfAnOddChunk) {
  const TBytes file = Riff({Chunk("junk", {1, 2, 3}), Fmt({WavFormatPcm, 2, 44100, 16}), Chunk("data", {1, 2, 3, 4})});
  const TWavHeader h = ReadWavHeader(file);
  EXPECT_TRUE(h.Riff && h.HasFormat && h.HasData);
  EXPECT_EQ(h.Channels, 2);
  EXPECT_EQ(h.SampleRate, 44100u);
  EXPECT_EQ(h.BitsPerSample, 16);
  // The data chunk comes last with four bytes, so its body starts four bytes before the end; the
  // odd junk chunk's pad byte must be counted to get there.
  EXPECT_EQ(h.DataOffset, file.size() - 4);
  EXPECT_EQ(h.DataSize, 4u);
}

TEST(WavToALaw, ConvertPcmWritesLittleEndianSamples) {
  const std::vector<int16_t> samples = {1, -2, 0x1234};
  TMemoryStream source = StreamOf(Riff({Fmt({}), Chunk("data", Samples16(samples))}));
  TMemoryStream destination;
  // ConvertPcm leaves both streams at position 0, with the destination holding the samples as
  // 16-bit little-endian.
  ConvertPcm(source, destination);
  const TBytes expected = Samples16(samples);
  ASSERT_EQ(destination.Size(), 6);
  EXPECT_EQ(destination.Position(), 0);
  EXPECT_EQ(source.Position(), 0);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.Memory()));
}

TEST(PcmToALaw, EncodesFromThePositionAndCutsToPackets) {
  const std::vector<int16_t> samples = Ramp(330);
  TMemoryStream stream = StreamOf(Samples16(samples));
  // PcmToALaw reads from the current position; seeking to 0 makes it take all 330 samples, cut to
  // two packets, 320 bytes.
  stream.Seek(0, TSeekOrigin::Beginning);
  PcmToALaw(stream);
  ASSERT_EQ(stream.Size(), 320);
  EXPECT_EQ(stream.Position(), 0);
  for (std::size_t i = 0; i < 320; ++i) ASSERT_EQ(stream.Memory()[i], ULawToALaw(LinearToULaw(samples[i])));

  TMemoryStream tail = StreamOf(Samples16(samples));
  tail.Seek(20, TSeekOrigin::Beginning);  // from the 11th sample on: 320 remain
  // The result replaces the stream from its start, so the first byte encodes sample 10.
  PcmToALaw(tail);
  ASSERT_EQ(tail.Size(), 320);
  EXPECT_EQ(tail.Memory()[0], ULawToALaw(LinearToULaw(samples[10])));

  TMemoryStream empty;
  PcmToALaw(empty);
  EXPECT_EQ(empty.Size(), 0);
}
