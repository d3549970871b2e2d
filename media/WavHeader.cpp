/*
 * Walks the RIFF chunk list of a WAV file held in memory, reading the format chunk and stopping at
 * the first data chunk, whose offset and declared and available sizes it records. Other chunks are
 * skipped by their declared size plus a pad byte, and a truncated file ends the walk without
 * reading past its end.
 */
#include "media/WavHeader.h"

#include <algorithm>
#include <cstring>

namespace vox {
namespace {

constexpr std::size_t RiffHeaderBytes = 12;   // "RIFF", size, "WAVE"
constexpr std::size_t ChunkHeaderBytes = 8;   // name, little-endian size
constexpr std::size_t FormatMinBytes = 16;    // tag .. bits per sample
constexpr std::size_t ExtensibleBytes = 40;   // with the sub-format GUID at offset 24
constexpr std::size_t SubFormatOffset = 24;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void ReadFormat(const uint8_t* p, std::size_t size, TWavHeader& h) {
  if (size < FormatMinBytes) return;
  h.HasFormat = true;
  h.FormatTag = Le16(p);
  h.Channels = Le16(p + 2);
  h.SampleRate = Le32(p + 4);
  h.BlockAlign = Le16(p + 12);
  h.BitsPerSample = Le16(p + 14);
  // For the extensible format the real tag is the first two bytes of the sub-format GUID, read
  // only when the chunk is long enough to hold it.
  if (h.FormatTag == WavFormatExtensible && size >= ExtensibleBytes) h.FormatTag = Le16(p + SubFormatOffset);
}

}  // namespace

TWavHeader ReadWavHeader(std::span<const uint8_t> File) {
  TWavHeader h;
  if (File.size() < RiffHeaderBytes || std::memcmp(File.data(), "RIFF", 4) != 0) return h;
  h.Riff = true;
  std::size_t pos = RiffHeaderBytes;
  while (File.size() - pos >= ChunkHeaderBytes) {
    const uint8_t* chunk = File.data() + pos;
    const uint32_t size = Le32(chunk + 4);
    pos += ChunkHeaderBytes;
    const std::size_t left = File.size() - pos;
    if (std::memcmp(chunk, "data", 4) == 0) {
      h.HasData = true;
      h.DataOffset = pos;
      h.DataSize = size;
      h.DataAvailable = std::min<std::size_t>(size, left);
      break;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) ReadFormat(File.data() + pos, std::min<std::size_t>(size, left), h);
    // Example: a chunk of size 17 skips 18 bytes; the 64-bit sum keeps a size of 0xFFFFFFFF plus
    // its pad byte from wrapping.
    const uint64_t skip = static_cast<uint64_t>(size) + (size & 1);  // the pad byte of an odd chunk
    if (skip >= left) break;
    pos += static_cast<std::size_t>(skip);
  }
  return h;
}

}  // namespace vox
