#pragma once
// A growable block of bytes with a position: the in-memory stream that WAV loading,
// speech rendering and playback use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vox {

enum class TSeekOrigin { Beginning, Current, End };

class TMemoryStream {
public:
  int64_t Position() const { return position_; }
  int64_t Size() const { return static_cast<int64_t>(data_.size()); }
  const uint8_t* Memory() const { return data_.data(); }

  // Reads up to count bytes at the position; returns how many were read.
  int64_t Read(void* buffer, int64_t count);
  // Reads exactly count bytes or throws Exception("Stream read error") and reads nothing.
  void ReadBuffer(void* buffer, int64_t count);
  // Writes count bytes at the position, growing the stream as needed; returns count.
  int64_t Write(const void* buffer, int64_t count);
  // Moves the position; returns the new one. A position past the end is allowed (a later
  // write fills the gap with zero bytes); a negative one is clamped to 0.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  void SetSize(int64_t size);
  void Clear();
  // Replaces the content with the file's bytes, position 0; throws Exception on failure
  // ("Cannot open file \"PATH\". REASON").
  void LoadFromFile(const std::string& path);
  // Copies count bytes from source's position (count 0: the whole source from its start)
  // to this stream's position; returns the number copied. Throws "Stream read error" when
  // source holds fewer bytes.
  int64_t CopyFrom(TMemoryStream& source, int64_t count);

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace vox
