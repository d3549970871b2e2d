#pragma once
// The header of a WAV file (RIFF/WAVE): the walk over its chunks to the format and the data.
//
// The walk starts at byte 12, reads each chunk's 4-byte name and 4-byte little-endian size,
// notes the "fmt " chunk and ends at the first "data" chunk. Chunks of odd size are followed
// by a pad byte, which is skipped. The walk ends at the end of the bytes when there is no
// "data" chunk. Pure code over a span of the file's bytes.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vox {

// Format tags of the "fmt " chunk.
inline constexpr uint16_t WavFormatPcm = 1;
inline constexpr uint16_t WavFormatFloat = 3;
inline constexpr uint16_t WavFormatExtensible = 0xFFFE;  // the real tag is in the sub-format

struct TWavHeader {
  bool Riff = false;           // the bytes begin with "RIFF"
  bool HasFormat = false;      // a "fmt " chunk of at least 16 bytes came before the data
  bool HasData = false;        // a "data" chunk was found
  uint16_t FormatTag = 0;      // of an extensible format: its sub-format's tag
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;     // samples per second per channel
  uint16_t BlockAlign = 0;     // bytes per frame of all channels
  uint16_t BitsPerSample = 0;
  std::size_t DataOffset = 0;  // where the data chunk's bytes start
  uint32_t DataSize = 0;       // the data chunk's size field, as written
  std::size_t DataAvailable = 0;  // bytes of the data chunk present: DataSize cut to the file's end
};

TWavHeader ReadWavHeader(std::span<const uint8_t> File);

}  // namespace vox
