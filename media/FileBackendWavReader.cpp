/*
 * Checks a WAV file's header chunk by chunk, then hands out its sample bytes. Open walks the
 * chunks up to the data chunk, leaving the stream at its first sample byte and dataLeft_ at its
 * usable length, and Read consumes from there. The fmt chunk must come before data and match the
 * requested format exactly.
 */
#include "media/FileBackendWavReader.h"

#include <cerrno>
#include <cstring>

namespace vox {
namespace {

constexpr uint16_t FormatPcm = 1;
constexpr size_t RiffHeaderBytes = 12;
constexpr size_t ChunkHeaderBytes = 8;
constexpr size_t PcmFormatBytes = 16;

// The top byte is widened to unsigned first, because shifting a byte of 0x80 or more left by 24 as
// an int would reach the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool TFileBackendWavReader::Open(const std::string& path, int sampleRate, std::string& failure) {
  file_.open(path, std::ios::binary);
  if (!file_) {
    failure = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  file_.seekg(0, std::ios::end);
  // The file's size later bounds the data length, for headers whose sizes claim more than the file
  // holds.
  const uint64_t fileSize = static_cast<uint64_t>(file_.tellg());
  file_.seekg(0);

  uint8_t riff[RiffHeaderBytes];
  if (!file_.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    failure = "\"" + path + "\" is not a RIFF/WAVE file";
    return false;
  }
  bool haveFormat = false;
  uint64_t position = RiffHeaderBytes;
  for (;;) {
    uint8_t chunk[ChunkHeaderBytes];
    if (!file_.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
      failure = "\"" + path + "\" has no " + (haveFormat ? "data" : "fmt ") + " chunk";
      return false;
    }
    position += ChunkHeaderBytes;
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t format[PcmFormatBytes];
      // Only the 16 bytes of PCM fields are read; any extra bytes in a longer fmt chunk are
      // skipped by the seek below.
      if (size < PcmFormatBytes || !file_.read(reinterpret_cast<char*>(format), sizeof format)) {
        failure = "\"" + path + "\" has a short fmt chunk";
        return false;
      }
      if (Le16(format) != FormatPcm || Le16(format + 2) != 1 || Le32(format + 4) != uint32_t(sampleRate) ||
          Le16(format + 14) != 16) {
        failure = "\"" + path + "\" is not 16-bit mono PCM at " + std::to_string(sampleRate) + " Hz";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        failure = "\"" + path + "\" has its data chunk before the fmt chunk";
        return false;
      }
      const uint64_t available = fileSize > position ? fileSize - position : 0;
      // Example: a data size of 0xFFFFFFFF with 1001 bytes after its header gives 1000.
      dataLeft_ = (size < available ? size : available) & ~uint64_t{1};  // whole samples only
      return true;
    }
    // For example, a 3-byte chunk is followed by one pad byte, so 4 are skipped.
    position += size + (size & 1u);  // chunks are padded to an even size
    file_.seekg(static_cast<std::streamoff>(position));
    // Seeking past the end need not fail, so the position is also compared with the size.
    if (!file_ || position > fileSize) {
      failure = "\"" + path + "\" has no data chunk";
      return false;
    }
  }
}

size_t TFileBackendWavReader::Read(uint8_t* data, size_t bytes) {
  const size_t wanted = static_cast<size_t>(bytes < dataLeft_ ? bytes : dataLeft_) & ~size_t{1};
  if (wanted == 0) return 0;
  file_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(wanted));
  const size_t got = static_cast<size_t>(file_.gcount()) & ~size_t{1};
  // A short read, from a file cut after Open, ends the data, and the next call returns 0. An odd
  // byte read last is dropped with it.
  dataLeft_ = got == wanted ? dataLeft_ - got : 0;
  return got;
}

}  // namespace vox
