/*
 * Assembles RIFF/WAVE file bytes from 16-bit samples so backend tests can feed both well-formed
 * and malformed files. TWavShape sets the fmt fields and can reorder the chunks, drop the data
 * chunk, overstate the data size or put a LIST chunk first. WriteFileBytes and ReadFileBytes move
 * such bytes to and from disk. TempPath gives each process its own file names under /tmp.
 */
#pragma once
// Builds WAV file bytes for the backend tests, field by field, and reads files back.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace vox::test {

struct TWavShape {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  bool fmtFirst = true;
  bool withData = true;
  uint32_t extraDataSize = 0;  // added to the data chunk's stated size (a lying header)
  bool listChunkFirst = false;
};

// Appends the low bytes of value, least significant first. PutLe(out, 0x1234, 2) appends 0x34,
// then 0x12.
inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Sample bytes are always two per sample, whatever shape.bits or shape.channels say; only the fmt
// header is derived from shape. With the defaults the byte rate is 8000 * 1 * 16 / 8 = 16000 and
// the block align is 2.
inline std::vector<uint8_t> BuildWav(const std::vector<int16_t>& samples, const TWavShape& shape = {}) {
  std::vector<uint8_t> fmt;
  PutTag(fmt, "fmt ");
  PutLe(fmt, 16, 4);
  PutLe(fmt, shape.format, 2);
  PutLe(fmt, shape.channels, 2);
  PutLe(fmt, shape.rate, 4);
  PutLe(fmt, shape.rate * shape.channels * shape.bits / 8, 4);
  PutLe(fmt, shape.channels * shape.bits / 8, 2);
  PutLe(fmt, shape.bits, 2);
  std::vector<uint8_t> data;
  if (shape.withData) {
    PutTag(data, "data");
    // The stated size is 2 bytes per sample plus extraDataSize. With a nonzero extraDataSize the
    // header claims more data than the file holds.
    PutLe(data, static_cast<uint32_t>(samples.size() * 2) + shape.extraDataSize, 4);
    for (int16_t s : samples) PutLe(data, static_cast<uint16_t>(s), 2);
  }
  std::vector<uint8_t> body;
  PutTag(body, "WAVE");
  if (shape.listChunkFirst) {
    PutTag(body, "LIST");
    // The chunk states 3 bytes but 4 follow. The zero pad keeps the next chunk at an even offset.
    PutLe(body, 3, 4);
    body.insert(body.end(), {'a', 'b', 'c', 0});  // odd size, padded
  }
  const auto& first = shape.fmtFirst ? fmt : data;
  const auto& second = shape.fmtFirst ? data : fmt;
  body.insert(body.end(), first.begin(), first.end());
  body.insert(body.end(), second.begin(), second.end());
  std::vector<uint8_t> file;
  PutTag(file, "RIFF");
  // Counts everything after this field: the WAVE tag and all chunks. A file of N bytes therefore
  // states N - 8.
  PutLe(file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads to end of stream; a file that cannot be opened gives an empty vector, not an error.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string TempPath(const std::string& name) {
  // The process id keeps test processes that run at the same time from sharing a file.
  return "/tmp/voxbench-test-" + std::to_string(getpid()) + "-" + name;
}

}  // namespace vox::test
