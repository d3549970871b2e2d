#include "media/G711.h"

#include <array>

namespace vox {
namespace {

constexpr int ULawBias = 132;      // added to the magnitude before the segment is looked up
constexpr int ULawClip = 32635;    // largest magnitude the encoder represents
constexpr uint8_t ULawZeroTrap = 0x02;  // sent in place of the all-zero code

// Position of the highest set bit of (biased magnitude >> 7): the u-law segment (exponent).
constexpr std::array<uint8_t, 256> BuildExponentTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t exponent = 0;
    for (int v = i >> 1; v != 0; v >>= 1) ++exponent;
    table[i] = exponent;
  }
  return table;
}
constexpr std::array<uint8_t, 256> ExponentTable = BuildExponentTable();

// Linear value at the start of each u-law segment, by exponent.
constexpr std::array<int, 8> SegmentBase = {0, 132, 396, 924, 1980, 4092, 8316, 16764};

// The G.711 u-law to A-law code conversion as 1-based magnitude codes, given by index ranges.
constexpr std::array<uint8_t, 128> BuildULawToALawTable() {
  std::array<uint8_t, 128> table{};
  for (int i = 0; i < 128; ++i) {
    int entry;
    if (i <= 15) entry = i / 2 + 1;
    else if (i <= 31) entry = i - 7;
    else if (i <= 35) entry = 2 * i - 39;
    else if (i <= 47) entry = i - 3;
    else if (i == 48) entry = 46;
    else if (i <= 63) entry = i - 1;
    else if (i <= 80) entry = i;
    else entry = i + 1;
    table[i] = static_cast<uint8_t>(entry);
  }
  return table;
}

// The G.711 A-law to u-law code conversion as 1-based magnitude codes, given by index ranges.
constexpr std::array<uint8_t, 128> BuildALawToULawTable() {
  std::array<uint8_t, 128> table{};
  for (int i = 0; i < 128; ++i) {
    int entry;
    if (i <= 7) entry = 2 * i + 1;
    else if (i <= 23) entry = i + 8;
    else if (i <= 31) entry = i / 2 + 20;
    else if (i <= 43) entry = i + 4;
    else if (i <= 47) entry = i / 2 + 26;
    else if (i <= 62) entry = i + 2;
    else if (i == 63) entry = 64;
    else if (i <= 79) entry = i + 1;
    else entry = i;
    table[i] = static_cast<uint8_t>(entry);
  }
  return table;
}

constexpr std::array<uint8_t, 128> ULawToALawTable = BuildULawToALawTable();
constexpr std::array<uint8_t, 128> ALawToULawTable = BuildALawToULawTable();

constexpr uint8_t LinearToULawImpl(int16_t sample) {
  const int sign = sample < 0 ? 0x80 : 0;
  int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
  if (magnitude > ULawClip) magnitude = ULawClip;
  magnitude += ULawBias;
  const int exponent = ExponentTable[(magnitude >> 7) & 0xFF];
  const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
  const auto code = static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
  return code == 0 ? ULawZeroTrap : code;
}

constexpr int16_t ULawToLinearImpl(uint8_t code) {
  const int bits = static_cast<uint8_t>(~code);
  const int exponent = (bits >> 4) & 0x07;
  const int value = SegmentBase[exponent] + ((bits & 0x0F) << (exponent + 3));
  return static_cast<int16_t>((bits & 0x80) != 0 ? -value : value);
}

constexpr uint8_t ALawToULawImpl(uint8_t code) {
  return (code & 0x80) != 0 ? static_cast<uint8_t>(0xFF ^ ALawToULawTable[code ^ 0xD5])
                            : static_cast<uint8_t>(0x7F ^ ALawToULawTable[code ^ 0x55]);
}

constexpr uint8_t ULawToALawImpl(uint8_t code) {
  return (code & 0x80) != 0 ? static_cast<uint8_t>(0xD5 ^ (ULawToALawTable[code ^ 0xFF] - 1))
                            : static_cast<uint8_t>(0x55 ^ (ULawToALawTable[code ^ 0x7F] - 1));
}

// Whole-packet tables, made from the conversions above: linear (indexed by the sample's 16 bits)
// to A-law through u-law, and A-law to linear through u-law.
constexpr std::array<uint8_t, 65536> BuildLinearToALawTable() {
  std::array<uint8_t, 65536> table{};
  for (int i = 0; i < 65536; ++i)
    table[i] = ULawToALawImpl(LinearToULawImpl(static_cast<int16_t>(i - (i >= 32768 ? 65536 : 0))));
  return table;
}

constexpr std::array<int16_t, 256> BuildALawToLinearTable() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = ULawToLinearImpl(ALawToULawImpl(static_cast<uint8_t>(i)));
  return table;
}

constexpr std::array<uint8_t, 65536> LinearToALawTable = BuildLinearToALawTable();
constexpr std::array<int16_t, 256> ALawToLinearTable = BuildALawToLinearTable();

}  // namespace

uint8_t LinearToULaw(int16_t Sample) { return LinearToULawImpl(Sample); }
int16_t ULawToLinear(uint8_t Code) { return ULawToLinearImpl(Code); }
uint8_t ALawToULaw(uint8_t Code) { return ALawToULawImpl(Code); }
uint8_t ULawToALaw(uint8_t Code) { return ULawToALawImpl(Code); }

void EncodeFrameALaw(std::span<const int16_t, PacketSamples> Samples,
                     std::span<uint8_t, PacketSamples> ALaw) {
#pragma GCC unroll 16
  for (std::size_t i = 0; i < PacketSamples; ++i)
    ALaw[i] = LinearToALawTable[static_cast<uint16_t>(Samples[i])];
}

void DecodeFrameALaw(std::span<const uint8_t, PacketSamples> ALaw,
                     std::span<int16_t, PacketSamples> Samples) {
#pragma GCC unroll 16
  for (std::size_t i = 0; i < PacketSamples; ++i) Samples[i] = ALawToLinearTable[ALaw[i]];
}

}  // namespace vox
