#pragma once
// RTP packets of a line's media stream: 12-byte header and 160 A-law bytes (20 ms at 8000
// samples per second), payload type 8 (PCMA). Received packets are read into a zero-filled
// record of the same 172 bytes; only the payload type of the header is looked at.
//
// Pure code: arrays in, arrays out; no sockets, no clocks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "media/G711.h"

namespace vox {

inline constexpr std::size_t RtpHeaderSize = 12;                            // bytes, no CSRC
inline constexpr std::size_t RtpPayloadSize = PacketSamples;                // 160 A-law bytes
inline constexpr std::size_t RtpPacketSize = RtpHeaderSize + RtpPayloadSize;  // 172 bytes
inline constexpr std::size_t RtpReceiveBufferSize = 1024;  // bytes read per datagram

inline constexpr uint8_t RtpVersionByte = 0x80;           // version 2, no padding/extension/CSRC
inline constexpr uint8_t RtpPayloadPCMA = 8;              // G.711 A-law, 8000 Hz
inline constexpr uint8_t RtpPayloadTelephoneEvent = 101;  // RFC 2833 events, as offered in SDP
inline constexpr uint32_t RtpTimestampStep = 160;         // samples per packet

// Telephone-event codes 0 to 15 stand for these keys; 16 and above are not keys.
inline constexpr char TelephoneEventKeys[] = "0123456789*#ABCD";
inline constexpr uint8_t TelephoneEventKeyCount = 16;

using TRtpPacket = std::array<uint8_t, RtpPacketSize>;

// The packet as sent: 0x80, 0x08 (marker never set), sequence and timestamp most significant
// byte first, SSRC least significant byte first, then the payload.
void BuildRtpPacket(TRtpPacket& Packet, uint16_t Sequence, uint32_t Timestamp, uint32_t Ssrc,
                    std::span<const uint8_t, RtpPayloadSize> Payload);

// The header fields of a packet laid out as BuildRtpPacket does (tests, the pacing bench).
struct TRtpHeader {
  uint8_t Version = 0;
  bool Marker = false;
  uint8_t PayloadType = 0;
  uint16_t Sequence = 0;
  uint32_t Timestamp = 0;
  uint32_t Ssrc = 0;  // read least significant byte first, as sent
};
TRtpHeader ReadRtpHeader(std::span<const uint8_t, RtpHeaderSize> Header);

// A received datagram as a record: its first (at most 172) bytes, the rest zero. A shorter
// datagram leaves payload bytes 0x00; CSRC entries, extensions and padding are not skipped.
TRtpPacket ReadRtpRecord(std::span<const uint8_t> Datagram);
inline uint8_t RtpPayloadType(const TRtpPacket& Record) { return Record[1] & 0x7F; }
inline std::span<const uint8_t, RtpPayloadSize> RtpPayload(const TRtpPacket& Record) {
  return std::span<const uint8_t, RtpPacketSize>(Record).subspan<RtpHeaderSize, RtpPayloadSize>();
}

// The key of a telephone-event payload (its first byte, the event code), or 0 for codes of 16
// and above. The end bit, volume and duration are not used.
char TelephoneEventKey(std::span<const uint8_t, RtpPayloadSize> Payload);

}  // namespace vox
