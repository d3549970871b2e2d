/*
 * Runs a SIP call over loopback for the media tests. The constructor selects the sound backend,
 * builds a session aimed at the scripted server, installs recording handlers on a line and only
 * then attaches it. Register and Connect drive REGISTER, INVITE and ACK by reading datagrams from
 * the scripted server and replying to them. NextRtp, DrainRtp and SendRtp talk to the line's RTP
 * port through the media peer socket. Line callbacks append to events_ under lock_, and Events,
 * WaitEvent, Digits and SendersRight read it under the same lock.
 */
#include "sip/MediaCall.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/MessageWindow.h"

namespace vox::test {

// sender_ is set before any handler is installed and SetSession comes last, so every event the
// line can raise is compared against the line itself.
TMediaCall::TMediaCall(TSoundBackendChoice backend) {
  SetSoundBackend(backend);
  session_ = std::make_unique<TSIPSession>(nullptr);
  session_->SetServerIP(server_.Address());
  session_->SetServerPort(std::to_string(server_.Port()));
  session_->SetLocalIP("127.0.0.1");
  session_->SetLocalPort(std::to_string(FreeUdpPort()));
  session_->SetUserName("alice");
  session_->SetPassword("secret");
  line_ = std::make_unique<TSIPLine>(nullptr);
  sender_ = line_.get();
  line_->OnAnswer = [this](TComponent* s) { Record("Answer", s); };
  line_->OnHangUp = [this](TComponent* s) { Record("HangUp", s); };
  line_->OnError = [this](TComponent* s) { Record("Error", s); };
  line_->OnPlayCompleted = [this](TComponent* s) { Record("PlayCompleted", s); };
  line_->OnDTMF = [this](TComponent* s, const std::string& key) { Record("DTMF:" + key, s); };
  line_->SetSession(session_.get());
}

// Line and session are destroyed explicitly, line first, before the backend choice is reset to
// none; the two sockets are destroyed afterwards as members.
TMediaCall::~TMediaCall() {
  line_.reset();
  session_.reset();
  SetSoundBackend(std::nullopt);
}

void TMediaCall::Register() {
  session_->Register(10000);
  const auto reg = server_.Receive(WaitMs);
  ASSERT_TRUE(reg.has_value()) << "no REGISTER";
  // rfind with position 0 can only match at the start, so this is a prefix test on the first
  // datagram received.
  ASSERT_EQ(reg->Text.rfind("REGISTER ", 0), 0u) << reg->Text;
  server_.Respond("200 OK");
}

void TMediaCall::Connect() {
  // An ASSERT inside Register only returns from Register; this wrapper makes its fatal failure
  // return from Connect as well.
  ASSERT_NO_FATAL_FAILURE(Register());
  line_->SetPhoneNumber("bob");
  line_->Call();
  std::optional<TDatagram> invite;
  // Skips every datagram that is not an INVITE until one arrives or a wait of WaitMs yields
  // nothing.
  while ((invite = server_.Receive(WaitMs)) && invite->Text.rfind("INVITE ", 0) != 0) {
  }
  ASSERT_TRUE(invite.has_value()) << "no INVITE";
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                          std::to_string(media_.Port()) + " RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n" +
                          "a=rtpmap:101 telephone-event/8000\r\n";
  // The reply from BuildResponse ends in "Content-Length: 0" and a blank line; those last 21 bytes
  // are replaced below by the SDP's real length and the SDP itself, so the header matches the
  // body.
  std::string ok = BuildResponse(invite->Text, "200 OK",
                                 "Contact: <sip:bob@127.0.0.1:" + std::to_string(server_.Port()) + ">\r\n" +
                                     "Content-Type: application/sdp\r\n");
  const std::string noBody = "Content-Length: 0\r\n\r\n";
  ok.replace(ok.size() - noBody.size(), noBody.size(), "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
  server_.Answer(ok);
  const auto ack = server_.Receive(WaitMs);
  ASSERT_TRUE(ack.has_value()) << "no ACK";
  ASSERT_EQ(ack->Text.rfind("ACK ", 0), 0u) << ack->Text;
  ASSERT_TRUE(WaitEvent("Answer")) << "no OnAnswer";
}

std::optional<TRtpSeen> TMediaCall::NextRtp(uint32_t timeoutMs) {
  const auto datagram = media_.Receive(timeoutMs);
  if (!datagram) return std::nullopt;
  TRtpSeen seen;
  seen.Size = datagram->Text.size();
  seen.Address = datagram->Address;
  seen.Port = datagram->Port;
  TRtpPacket bytes{};
  // The datagram is copied into a zeroed packet buffer: a short one reads as zero-padded, a long
  // one is cut at RtpPacketSize, while Size keeps its true length.
  std::copy_n(datagram->Text.begin(), std::min(datagram->Text.size(), bytes.size()), bytes.begin());
  seen.Header = ReadRtpHeader(std::span<const uint8_t, RtpPacketSize>(bytes).first<RtpHeaderSize>());
  std::copy(bytes.begin() + RtpHeaderSize, bytes.end(), seen.Payload.begin());
  return seen;
}

void TMediaCall::DrainRtp() {
  while (media_.Receive(0)) {
  }
}

void TMediaCall::SendRtp(uint8_t payloadType, const TPayload& payload, bool marker, TScriptedServer* from) {
  TRtpPacket packet;
  BuildRtpPacket(packet, 0, 0, 0x5EED, payload);
  // Byte 1 of the header is rewritten with the marker in its top bit and the payload type below
  // it, e.g. marker with type 101 gives 0x80 | 0x65 = 0xE5.
  packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | payloadType);
  (from != nullptr ? *from : media_)
      .SendTo(std::string(packet.begin(), packet.end()), "127.0.0.1", static_cast<uint16_t>(line_->RtpPort()));
}

std::vector<std::string> TMediaCall::Events() {
  std::lock_guard lock(lock_);
  return events_;
}

bool TMediaCall::WaitEvent(const std::string& name, uint32_t timeoutMs, std::size_t after) {
  return ProcessMessagesUntil(
      [&] {
        std::lock_guard lock(lock_);
        // The search starts at min(after, size), so an after beyond the events recorded so far
        // gives an empty range instead of running past the end.
        return std::find(events_.begin() + static_cast<long>(std::min(after, events_.size())), events_.end(), name) !=
               events_.end();
      },
      timeoutMs);
}

std::string TMediaCall::Digits() {
  std::lock_guard lock(lock_);
  std::string digits;
  for (const std::string& e : events_)
    if (e.rfind("DTMF:", 0) == 0) digits += e.substr(5);
  return digits;
}

bool TMediaCall::SendersRight() {
  std::lock_guard lock(lock_);
  return !wrongSender_;
}

void TMediaCall::Record(const std::string& event, TComponent* sender) {
  std::lock_guard lock(lock_);
  events_.push_back(event);
  // Once any event names another sender the flag stays set for the rest of the call.
  if (sender != sender_) wrongSender_ = true;
}

}  // namespace vox::test
