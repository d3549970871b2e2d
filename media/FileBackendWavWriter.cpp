/*
 * Writes a 44-byte header with a data size of 0 at Open, then appends raw sample bytes while
 * counting them in dataBytes_. At Close it seeks back and rewrites the header with that count. A
 * writer that was never opened accepts everything and drops it.
 */
#include "media/FileBackendWavWriter.h"

#include <cerrno>
#include <cstring>

#include "media/SoundDevice.h"

namespace vox {
namespace {

constexpr uint32_t HeaderBytes = 44;
// 4294967295 - 36 - 1 is 4294967258, so the RIFF size of 36 plus the data stays at most
// 4294967294.
constexpr uint32_t MaxDataBytes = 0xFFFFFFFFu - (HeaderBytes - 8) - 1;  // RIFF size must fit, even

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool TFileBackendWavWriter::Open(const std::string& path, int sampleRate, std::string& failure) {
  file_.open(path, std::ios::binary | std::ios::trunc);
  if (!file_) {
    failure = "cannot create \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  sampleRate_ = sampleRate;
  // Reset so that a reopened writer's header counts only the new file.
  dataBytes_ = 0;
  WriteHeader();
  if (!file_) {
    failure = "cannot write \"" + path + "\"";
    return false;
  }
  return true;
}

bool TFileBackendWavWriter::Append(const uint8_t* data, size_t bytes, std::string& failure) {
  // Never opened (empty path): the samples are discarded without an error.
  if (!file_.is_open()) return true;
  const size_t room = MaxDataBytes - dataBytes_;
  // Only whole samples are written: an odd byte count loses its last byte. At the limit the rest
  // is dropped, and Append still succeeds.
  const size_t count = (bytes < room ? bytes : room) & ~size_t{1};
  file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
  if (!file_) {
    failure = "write error on the playback file";
    return false;
  }
  dataBytes_ += static_cast<uint32_t>(count);
  return true;
}

void TFileBackendWavWriter::Close() {
  if (!file_.is_open()) return;
  // Rewriting at offset 0 keeps the samples, which start after the 44 header bytes.
  file_.seekp(0);
  WriteHeader();
  file_.close();
}

void TFileBackendWavWriter::WriteHeader() {
  const uint16_t blockAlign = static_cast<uint16_t>(SoundBytesPerSample);  // mono
  uint8_t h[HeaderBytes];
  std::memcpy(h, "RIFF", 4);
  PutLe32(h + 4, HeaderBytes - 8 + dataBytes_);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe32(h + 16, 16);                                       // fmt chunk size
  PutLe16(h + 20, 1);                                        // PCM
  PutLe16(h + 22, 1);                                        // mono
  PutLe32(h + 24, static_cast<uint32_t>(sampleRate_));       // samples per second
  PutLe32(h + 28, static_cast<uint32_t>(sampleRate_) * blockAlign);  // bytes per second
  PutLe16(h + 32, blockAlign);
  PutLe16(h + 34, 16);                                       // bits per sample
  std::memcpy(h + 36, "data", 4);
  PutLe32(h + 40, dataBytes_);
  file_.write(reinterpret_cast<const char*>(h), sizeof h);
}

}  // namespace vox
