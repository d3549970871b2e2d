// The line's RTP stream: sending one packet per tick, receiving audio and telephone events,
// the peer's RTP port and the opening of the RTP socket.
#include <array>
#include <bit>
#include <span>
#include <string>

#include "media/G711.h"
#include "media/RtpPacket.h"
#include "media/SndPlay.h"
#include "media/ToneDetector.h"
#include "platform/Exception.h"
#include "sip/SIPLine.h"
#include "transport/UdpSocket.h"

namespace vox {

static_assert(std::endian::native == std::endian::little,
              "frames handed to the sound device are little-endian samples in memory order");

std::string TSIPLine::RemoteRtpAddress() const {
  std::lock_guard lock(lock_);
  return remoteRtpAddress_;
}

void TSIPLine::OpenRtpSocket() {
  // The stream leaves from the address the SDP announces: the session's local address.
  TSIPSession* session = Session();
  rtpSocket_->SetBindAddress(session != nullptr ? session->LocalIP() : std::string());
  rtpSocket_->SetActive(true);
}

void TSIPLine::SendRtp(const uint8_t* payload) {
  const int port = remoteRtpPort_.load();
  if (port == 0) return;
  TRtpPacket packet;
  BuildRtpPacket(packet, rtpSequence_, rtpTimestamp_, ssrc_.load(),
                 std::span<const uint8_t, RtpPayloadSize>(payload, RtpPayloadSize));
  // A packet the socket does not send (closed, send error) still counts; an address that is
  // not dotted IPv4 raises here and the counters stay.
  rtpSocket_->SendBuffer(packet.data(), static_cast<int>(packet.size()), RemoteRtpAddress(), port);
  ++rtpSequence_;
  rtpTimestamp_ += RtpTimestampStep;
}

void TSIPLine::HandleRtpPacket(TUdpSocket& sender, TPeerInfo& peer) {
  std::array<uint8_t, RtpReceiveBufferSize> buffer{};
  int length = 0;
  // Only the remote RTP address is accepted as sender. Nothing here takes the session's lock:
  // the socket is closed (and this thread joined) by threads that may hold it.
  const std::string remote = RemoteRtpAddress();
  sender.ReadPacket(buffer.data(), static_cast<int>(buffer.size()), remote, sender.Port(), length);
  if (length <= 0 || peer.Address != remote) return;

  const TRtpPacket record =
      ReadRtpRecord(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
  switch (RtpPayloadType(record)) {
    case RtpPayloadPCMA:
      burst_ = false;
      PlayRtpPayload(RtpPayload(record).data());
      break;
    case RtpPayloadTelephoneEvent:
      // One key per burst: the first event packet after audio reports its key.
      if (!burst_) {
        const char key = TelephoneEventKey(RtpPayload(record));
        if (key != 0) ReceiveDigit(std::string(1, key));
      }
      burst_ = true;
      break;
    default:  // other payload types are dropped
      break;
  }
}

void TSIPLine::PlayRtpPayload(const uint8_t* payload) {
  std::array<int16_t, PacketSamples> samples;
  DecodeFrameALaw(std::span<const uint8_t, PacketSamples>(payload, PacketSamples), samples);
  if (SpeakersEnabled() && playback_) playback_->WriteFrame(samples.data());
  // Key tones are looked for in every audio packet, played or not.
  const std::string digit = DetectDigit(toneState_, samples);
  if (digit.size() == 1) ReceiveDigit(digit);
}

void TSIPLine::SetRtpPort(int port) {
  if (port == 0) {
    if (remoteRtpPort_.load() != 0) throw Exception("Rtp Port = 0");
    if (rtpSocket_ && rtpSocket_->Active()) rtpSocket_->SetActive(false);
  }
  remoteRtpPort_.store(port);
}

}  // namespace vox
