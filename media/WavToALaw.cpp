/*
 * Turns a WAV file or raw samples into 16-bit 8000 Hz mono samples and then into A-law bytes.
 * ReadWavHeader finds the format and data chunk, and ReaderFor picks a per-sample decoder from the
 * format tag and bit depth. WavToLinear8k averages each frame's channels into one float, then
 * scales it to 16 bits or hands it to Resample when the rate is not 8000. LinearToALawPackets
 * encodes the result, and the stream wrappers replace or fill a stream and rewind it.
 */
#include "media/WavToALaw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/G711.h"
#include "media/Resampler.h"
#include "media/WavHeader.h"

namespace vox {
namespace {

// One sample of a supported encoding as a value of full scale +-1.0.
using TSampleReader = float (*)(const uint8_t* p);

// Unsigned 8-bit has its zero at 128: byte 0 gives -1.0 and 255 gives about 0.992.
float ReadU8(const uint8_t* p) { return (static_cast<int>(p[0]) - 128) / 128.0f; }
float ReadS16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f; }
// The three bytes go into the top 24 bits, so bit 31 carries the sign and one divisor serves for
// both 24-bit and 32-bit samples.
float ReadS24(const uint8_t* p) {
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24);
  return static_cast<float>(v / 2147483648.0);
}
float ReadS32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<float>(v / 2147483648.0);
}
// NaN or infinity would survive averaging and rounding, so it is read as silence.
float ReadF32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return std::isfinite(v) ? v : 0.0f;
}
float ReadF64(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

// Null for any combination without a decoder, which makes WavToLinear8k return no audio.
TSampleReader ReaderFor(uint16_t tag, uint16_t bits) {
  if (tag == WavFormatPcm) {
    switch (bits) {
      case 8: return ReadU8;
      case 16: return ReadS16;
      case 24: return ReadS24;
      case 32: return ReadS32;
      default: return nullptr;
    }
  }
  if (tag == WavFormatFloat) {
    if (bits == 32) return ReadF32;
    if (bits == 64) return ReadF64;
  }
  return nullptr;
}

// Full scale +1.0 gives 32768, which is clamped to 32767; -1.0 gives -32768.
int16_t ToSample(float value) {
  const long v = std::lrint(static_cast<double>(value) * 32768.0);
  return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
}

void WriteSamples(TMemoryStream& stream, std::span<const int16_t> samples) {
  // Little-endian bytes, as the sound devices and the speech source give them.
  for (int16_t s : samples) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(s), static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8)};
    stream.Write(bytes, 2);
  }
}

}  // namespace

std::vector<int16_t> WavToLinear8k(std::span<const uint8_t> File) {
  const TWavHeader h = ReadWavHeader(File);
  if (!h.HasFormat || !h.HasData || h.Channels == 0) return {};
  if (h.SampleRate < WavMinRate || h.SampleRate > WavMaxRate) return {};
  const TSampleReader read = ReaderFor(h.FormatTag, h.BitsPerSample);
  if (read == nullptr) return {};

  // Integer division: a 12-bit format counts as 1 byte here, and 12 has no decoder, so such a file
  // never reaches the frame loop.
  const std::size_t sampleBytes = h.BitsPerSample / 8u;
  // The larger of BlockAlign and the packed frame size, so a zero or too small BlockAlign cannot
  // give a zero step or overlapping frames. For example, stereo 16-bit gives 4.
  const std::size_t frameBytes = std::max<std::size_t>(h.BlockAlign, h.Channels * sampleBytes);
  // A partial last frame is dropped: 1001 available bytes with 4-byte frames give 250 frames.
  const std::size_t frames = h.DataAvailable / frameBytes;
  const uint8_t* data = File.data() + h.DataOffset;

  // The file already has the output layout, so its bytes are copied without float rounding.
  if (h.FormatTag == WavFormatPcm && h.BitsPerSample == 16 && h.Channels == 1 && h.SampleRate == PlaybackRate &&
      frameBytes == 2) {
    std::vector<int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return samples;
  }

  std::vector<float> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const uint8_t* frame = data + i * frameBytes;
    float sum = 0;
    for (std::size_t c = 0; c < h.Channels; ++c) sum += read(frame + c * sampleBytes);
    // Averaging rather than summing keeps the mix within full scale.
    mono[i] = sum / h.Channels;
  }
  if (h.SampleRate == PlaybackRate) {
    std::vector<int16_t> samples(frames);
    std::transform(mono.begin(), mono.end(), samples.begin(), ToSample);
    return samples;
  }
  return Resample(mono, h.SampleRate, PlaybackRate);
}

std::vector<uint8_t> LinearToALawPackets(std::span<const int16_t> Samples) {
  // Rounded down to whole packets: 350 samples give 320 bytes and fewer than PacketSamples give
  // none.
  std::vector<uint8_t> alaw(Samples.size() / PacketSamples * PacketSamples);
  for (std::size_t i = 0; i < alaw.size(); ++i) alaw[i] = ULawToALaw(LinearToULaw(Samples[i]));
  return alaw;
}

void ConvertPcm(TMemoryStream& Source, TMemoryStream& Destination) {
  const std::vector<int16_t> samples =
      WavToLinear8k(std::span<const uint8_t>(Source.Memory(), static_cast<std::size_t>(Source.Size())));
  WriteSamples(Destination, samples);
  Destination.Seek(0, TSeekOrigin::Beginning);
  Source.Seek(0, TSeekOrigin::Beginning);
}

void WavToALaw(TMemoryStream& Stream) {
  const std::vector<uint8_t> alaw = LinearToALawPackets(
      WavToLinear8k(std::span<const uint8_t>(Stream.Memory(), static_cast<std::size_t>(Stream.Size()))));
  // When there was no audio the stream is left empty.
  Stream.Clear();
  Stream.Write(alaw.data(), static_cast<int64_t>(alaw.size()));
  Stream.Seek(0, TSeekOrigin::Beginning);
}

void PcmToALaw(TMemoryStream& Stream) {
  // Clamped so that a position past the end yields zero samples rather than a negative count.
  const int64_t position = std::min(Stream.Position(), Stream.Size());
  // An odd trailing byte is dropped.
  const std::size_t count = static_cast<std::size_t>(Stream.Size() - position) / 2;
  const uint8_t* bytes = Stream.Memory() + position;
  std::vector<int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  const std::vector<uint8_t> alaw = LinearToALawPackets(samples);
  Stream.Clear();
  Stream.Write(alaw.data(), static_cast<int64_t>(alaw.size()));
  Stream.Seek(0, TSeekOrigin::Beginning);
}

}  // namespace vox
