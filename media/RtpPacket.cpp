/*
 * Packs and unpacks the fixed-size RTP records of the line's A-law stream. BuildRtpPacket writes
 * the 12-byte header and copies the payload, and ReadRtpHeader reads that same layout back field
 * by field. ReadRtpRecord copies a datagram into a zero-filled record, and TelephoneEventKey maps
 * an event code to its key.
 */
#include "media/RtpPacket.h"

#include <algorithm>

namespace vox {

void BuildRtpPacket(TRtpPacket& Packet, uint16_t Sequence, uint32_t Timestamp, uint32_t Ssrc,
                    std::span<const uint8_t, RtpPayloadSize> Payload) {
  Packet[0] = RtpVersionByte;
  Packet[1] = RtpPayloadPCMA;
  Packet[2] = static_cast<uint8_t>(Sequence >> 8);
  Packet[3] = static_cast<uint8_t>(Sequence);
  Packet[4] = static_cast<uint8_t>(Timestamp >> 24);
  Packet[5] = static_cast<uint8_t>(Timestamp >> 16);
  Packet[6] = static_cast<uint8_t>(Timestamp >> 8);
  Packet[7] = static_cast<uint8_t>(Timestamp);
  // The SSRC goes out least significant byte first, unlike the two fields before it.
  Packet[8] = static_cast<uint8_t>(Ssrc);
  Packet[9] = static_cast<uint8_t>(Ssrc >> 8);
  Packet[10] = static_cast<uint8_t>(Ssrc >> 16);
  Packet[11] = static_cast<uint8_t>(Ssrc >> 24);
  std::copy(Payload.begin(), Payload.end(), Packet.begin() + RtpHeaderSize);
}

TRtpHeader ReadRtpHeader(std::span<const uint8_t, RtpHeaderSize> Header) {
  TRtpHeader h;
  // The version is the top two bits of the first byte, so 0x80 reads as 2.
  h.Version = Header[0] >> 6;
  h.Marker = (Header[1] & 0x80) != 0;
  h.PayloadType = Header[1] & 0x7F;
  // Each byte is promoted to int before the shift, so Header[2] << 8 keeps its bits.
  h.Sequence = static_cast<uint16_t>(Header[2] << 8 | Header[3]);
  h.Timestamp = static_cast<uint32_t>(Header[4]) << 24 | static_cast<uint32_t>(Header[5]) << 16 |
                static_cast<uint32_t>(Header[6]) << 8 | Header[7];
  h.Ssrc = static_cast<uint32_t>(Header[11]) << 24 | static_cast<uint32_t>(Header[10]) << 16 |
           static_cast<uint32_t>(Header[9]) << 8 | Header[8];
  return h;
}

TRtpPacket ReadRtpRecord(std::span<const uint8_t> Datagram) {
  TRtpPacket record{};
  // Example: a 1024-byte datagram keeps only its first 172 bytes, while a 12-byte one leaves all
  // 160 payload bytes zero.
  const std::size_t n = std::min(Datagram.size(), RtpPacketSize);
  std::copy_n(Datagram.begin(), n, record.begin());
  return record;
}

char TelephoneEventKey(std::span<const uint8_t, RtpPayloadSize> Payload) {
  const uint8_t code = Payload[0];
  // Example: code 11 gives '#', and code 16 gives 0.
  return code < TelephoneEventKeyCount ? TelephoneEventKeys[code] : 0;
}

}  // namespace vox
