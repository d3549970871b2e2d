/*
 * Checks the RTP packet helpers against fixed bytes. BuildRtpPacket lays a header and a payload
 * into one packet, and ReadRtpHeader reads the header fields back. ReadRtpRecord turns a datagram
 * of any length into a fixed-size record, and TelephoneEventKey maps an event code to a keypad
 * character.
 */
#include "media/RtpPacket.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

using namespace vox;

namespace {

// Each payload byte holds its own index, so a shifted or misplaced byte fails the comparisons
// below.
std::array<uint8_t, RtpPayloadSize> CountingPayload() {
  std::array<uint8_t, RtpPayloadSize> payload;
  std::iota(payload.begin(), payload.end(), uint8_t{0});
  return payload;
}

}  // namespace

TEST(RtpPacket, BuiltHeaderBytes) {
  TRtpPacket packet;
  BuildRtpPacket(packet, 0x1234, 0x89ABCDEF, 0x01020304, CountingPayload());
  // The sequence 0x1234 lands in bytes 2–3 and the timestamp 0x89ABCDEF in bytes 4–7, high byte
  // first, while the third value, 0x01020304, is expected in bytes 8–11 lowest byte first.
  const std::array<uint8_t, RtpHeaderSize> header = {0x80, 0x08, 0x12, 0x34, 0x89, 0xAB,
                                                     0xCD, 0xEF, 0x04, 0x03, 0x02, 0x01};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), packet.begin()));
  const auto payload = CountingPayload();
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), packet.begin() + RtpHeaderSize));
  EXPECT_EQ(packet.size(), 172u);
}

TEST(RtpPacket, HeaderReadBackAsBuilt) {
  TRtpPacket packet;
  // 65535 and 0xFFFFFF60 sit at the top of their 16- and 32-bit fields, so a truncated or
  // sign-extended read would not match.
  BuildRtpPacket(packet, 65535, 0xFFFFFF60, 4999 + 123456, CountingPayload());
  const TRtpHeader h = ReadRtpHeader(std::span<const uint8_t, RtpPacketSize>(packet).first<RtpHeaderSize>());
  EXPECT_EQ(h.Version, 2);
  EXPECT_FALSE(h.Marker);
  EXPECT_EQ(h.PayloadType, RtpPayloadPCMA);
  EXPECT_EQ(h.Sequence, 65535);
  EXPECT_EQ(h.Timestamp, 0xFFFFFF60u);
  EXPECT_EQ(h.Ssrc, 4999u + 123456u);
}

TEST(RtpPacket, ReceivedRecordIsZeroFilledAndCutAt172Bytes) {
  struct Case {
    std::size_t length;
    uint8_t lastPayloadByte;  // byte 171 of the record
  };
  for (const Case c : {Case{0, 0}, Case{12, 0}, Case{100, 0}, Case{172, 0xAB}, Case{1024, 0xAB}}) {
    std::vector<uint8_t> datagram(c.length, 0xAB);
    if (c.length > 1) datagram[1] = 0x80 | RtpPayloadPCMA;  // marker set: ignored
    const TRtpPacket record = ReadRtpRecord(datagram);
    EXPECT_EQ(record[171], c.lastPayloadByte) << c.length;
    if (c.length > 1) {
      EXPECT_EQ(RtpPayloadType(record), RtpPayloadPCMA) << c.length;
    }
    if (c.length < 172) {
      // Taking the larger of the length and 12 checks the first byte past both the datagram and
      // the header: byte 12 for lengths 0 and 12, byte 100 for length 100.
      EXPECT_EQ(record[std::max<std::size_t>(c.length, 12)], 0) << c.length;
    }
  }
  EXPECT_EQ(RtpPayloadType(ReadRtpRecord({})), 0);
}

TEST(RtpPacket, TelephoneEventKeys) {
  std::array<uint8_t, RtpPayloadSize> payload{};
  const std::string keys = "0123456789*#ABCD";
  for (uint8_t code = 0; code < 16; ++code) {
    payload[0] = code;
    payload[1] = 0x80 | 10;  // end bit and volume: not used
    EXPECT_EQ(TelephoneEventKey(payload), keys[code]);
  }
  for (int code : {16, 100, 255}) {
    payload[0] = static_cast<uint8_t>(code);
    EXPECT_EQ(TelephoneEventKey(payload), 0) << code;
  }
}
