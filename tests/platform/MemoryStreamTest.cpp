/*
 * Tests TMemoryStream's position and size rules, the exceptions thrown by its strict read and copy
 * calls, and loading from a file.
 */
#include "platform/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/Exception.h"

using namespace vox;

TEST(MemoryStream, WriteSeekReadAndSize) {
  TMemoryStream s;
  s.Write("abcdef", 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Seek(2, TSeekOrigin::Beginning), 2);
  char buf[8] = {};
  // Reading 8 bytes from position 2 of a 6-byte stream yields 4 bytes, cdef, and leaves the
  // position at the end, so the next read returns 0.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(s.Read(buf, 1), 0);
  s.Seek(-1, TSeekOrigin::End);
  // Writing at position 5 overwrites the last byte and extends the stream: abcdef becomes abcdeXY,
  // size 7.
  s.Write("XY", 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), s.Size()), "abcdeXY");
  s.SetSize(3);
  // Shrinking to 3 while at position 7 pulls the position back to the new end.
  EXPECT_EQ(s.Position(), 3);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
}

TEST(MemoryStream, ReadBufferShortThrowsAndCopyCopies) {
  TMemoryStream a;
  a.Write("12345", 5);
  a.Seek(3, TSeekOrigin::Beginning);
  char buf[4];
  EXPECT_THROW(a.ReadBuffer(buf, 4), Exception);
  // A ReadBuffer that throws leaves the position where it was.
  EXPECT_EQ(a.Position(), 3);
  TMemoryStream b;
  // A count of 0 copies the whole source, all 5 bytes, even though a was at position 3.
  EXPECT_EQ(b.CopyFrom(a, 0), 5);
  EXPECT_EQ(b.Size(), 5);
  a.Seek(1, TSeekOrigin::Beginning);
  // Asking for 10 bytes from position 1, where only 4 remain, throws.
  EXPECT_THROW(b.CopyFrom(a, 10), Exception);
}

TEST(MemoryStream, LoadFromFile) {
  const std::string path = testing::TempDir() + "/ms_load.bin";
  { std::ofstream(path, std::ios::binary) << "hello"; }
  TMemoryStream s;
  s.LoadFromFile(path);
  EXPECT_EQ(s.Size(), 5);
  std::remove(path.c_str());
  // The file has just been removed, so a second load throws.
  EXPECT_THROW(s.LoadFromFile(path), Exception);
}
