/*
 * Keeps the bytes in a std::vector with a separate position, which may lie past the end.
 */
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Exception.h"

namespace vox {

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // A position at or past the end reads nothing.
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

void TMemoryStream::ReadBuffer(void* buffer, int64_t count) {
  // Checked before reading, so a failure leaves the position unchanged.
  if (count < 0 || position_ + count > Size()) throw Exception("Stream read error");
  Read(buffer, count);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // resize zero-fills any gap between the old end and a position past it.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::Current) base = position_;
  if (origin == TSeekOrigin::End) base = Size();
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  // Shrinking pulls the position back to the new end.
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  data_.clear();
  // shrink_to_fit returns the memory, not just the size.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open file \"" + path + "\". " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Exception("Cannot read file \"" + path + "\"");
  // The content changes only after the whole file was read, so a throw leaves the old bytes.
  data_ = std::move(bytes);
  position_ = 0;
}

int64_t TMemoryStream::CopyFrom(TMemoryStream& source, int64_t count) {
  // Count 0 means the whole source: its position is rewound first, so afterwards it sits at its
  // end.
  if (count == 0) {
    source.position_ = 0;
    count = source.Size();
  }
  if (count < 0 || source.position_ + count > source.Size()) throw Exception("Stream read error");
  Write(source.data_.data() + source.position_, count);
  source.position_ += count;
  return count;
}

}  // namespace vox
