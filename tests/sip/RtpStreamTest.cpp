// The RTP stream of a connected line: what it sends (header fields, counters, filler, the
// microphone's audio) and what it does with what it receives (audio with key tones and busy
// tone, telephone events, packets from elsewhere or of other payload types).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/TickCount.h"
#include "sip/MediaCall.h"
#include "sip/MediaSignals.h"

using namespace vox;
using namespace vox::test;

namespace {

bool IsFiller(const TPayload& payload) {
  return std::all_of(payload.begin(), payload.end(), [](uint8_t b) { return b == 0x7F; });
}

}  // namespace

// The counters run from the line's creation, across calls, and only for packets that have
// a destination port.
TEST(RtpStream, HeaderFieldsAndCounters) {
  struct Case {
    const char* name;
    int sendsBefore;  // SendRtp calls before the call, without an open socket
    int portBefore;   // remote port during those calls
    uint16_t firstSequence;
    uint32_t firstTimestamp;
  };
  const Case cases[] = {
      {"a new line starts at 0", 0, 0, 0, 0},
      {"port 0 sends nothing and counts nothing", 100, 0, 0, 0},
      {"sequence wraps from 65535 to 0, timestamp goes on", 65535, 9, 65535, 65535u * 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMediaCall call;
    if (c.portBefore != 0) call.Line().SetRtpPort(c.portBefore);
    const TPayload payload = SilenceALaw();
    for (int i = 0; i < c.sendsBefore; ++i) call.Line().SendRtp(payload.data());
    const uint32_t before = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(call.Connect());
    const uint32_t after = GetTickCount();

    std::optional<TRtpSeen> first = call.NextRtp();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Size, 172u);
    EXPECT_EQ(first->Address, "127.0.0.1");
    EXPECT_EQ(first->Port, call.Line().RtpPort());
    EXPECT_EQ(first->Header.Version, 2);
    EXPECT_FALSE(first->Header.Marker);
    EXPECT_EQ(first->Header.PayloadType, 8);
    EXPECT_EQ(first->Header.Sequence, c.firstSequence);
    EXPECT_EQ(first->Header.Timestamp, c.firstTimestamp);
    // The SSRC is made by the INVITE from the tick count plus 0..4999, and read back with its
    // least significant byte first.
    EXPECT_GE(first->Header.Ssrc - before, 0u);
    EXPECT_LE(first->Header.Ssrc - before, after - before + 4999);
    EXPECT_TRUE(IsFiller(first->Payload)) << "the microphone is off";

    for (uint16_t i = 1; i <= 50; ++i) {
      const std::optional<TRtpSeen> next = call.NextRtp();
      ASSERT_TRUE(next.has_value());
      ASSERT_EQ(next->Header.Sequence, static_cast<uint16_t>(c.firstSequence + i));
      ASSERT_EQ(next->Header.Timestamp, c.firstTimestamp + 160u * i);
      ASSERT_EQ(next->Header.Ssrc, first->Header.Ssrc);
      ASSERT_TRUE(IsFiller(next->Payload));
    }
  }
}

// What a line reports of what arrives on its RTP socket. Each row ends with a burst of "#"
// after audio, so that every key of the row has been reported once "#" has.
TEST(RtpStream, ReceivedPacketsAndKeys) {
  enum class TIn { Silence, Tone, ToneULaw, ToneFromElsewhere, Event, MarkedEvent, EventFromElsewhere, Wait };
  struct In {
    TIn kind;
    int value;   // key character of a tone, event code, or ms to wait
    int count = 5;  // packets
  };
  struct Case {
    const char* name;
    std::vector<In> steps;
    std::string digits;
  };
  const Case cases[] = {
      {"A-law key tone", {{TIn::Tone, '9'}}, "9"},
      {"u-law packets are dropped", {{TIn::ToneULaw, '9'}}, ""},
      {"audio from another address is dropped", {{TIn::ToneFromElsewhere, '9'}}, ""},
      {"telephone event", {{TIn::Event, 5}}, "5"},
      {"two bursts with audio between give two presses",
       {{TIn::Event, 5}, {TIn::Silence, 0, 10}, {TIn::Event, 5}}, "55"},
      {"two bursts without audio between give one", {{TIn::Event, 5}, {TIn::Wait, 100}, {TIn::Event, 5}}, "5"},
      {"code 16 sets the burst flag", {{TIn::Event, 16, 2}, {TIn::Event, 5, 4}}, ""},
      {"the marker bit changes nothing", {{TIn::MarkedEvent, 7}}, "7"},
      {"telephone events from another address are dropped", {{TIn::EventFromElsewhere, 5}}, ""},
      {"key codes 10 and 0", {{TIn::Event, 10}, {TIn::Silence, 0, 10}, {TIn::Event, 0}}, "*0"},
  };
  TScriptedServer elsewhere("127.0.0.2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMediaCall call;
    ASSERT_NO_FATAL_FAILURE(call.Connect());
    TPacer pacer(20);
    std::size_t toneIndex = 0;
    auto send = [&](const In& in) {
      for (int i = 0; i < in.count; ++i) {
        pacer.Next();
        TPayload event{};
        event[0] = static_cast<uint8_t>(in.value);
        switch (in.kind) {
          case TIn::Silence:
            call.SendRtp(RtpPayloadPCMA, SilenceALaw());
            break;
          case TIn::Tone:
          case TIn::ToneFromElsewhere: {
            const auto [row, column] = KeyTones(static_cast<char>(in.value));
            call.SendRtp(RtpPayloadPCMA, ToneALaw(row, column, -10, toneIndex++), false,
                         in.kind == TIn::Tone ? nullptr : &elsewhere);
            break;
          }
          case TIn::ToneULaw: {
            const auto [row, column] = KeyTones(static_cast<char>(in.value));
            TPayload ulaw = ToneALaw(row, column, -10, toneIndex++);
            for (uint8_t& b : ulaw) b = ALawToULaw(b);
            call.SendRtp(0, ulaw);
            break;
          }
          case TIn::Event:
          case TIn::MarkedEvent:
            call.SendRtp(RtpPayloadTelephoneEvent, event, in.kind == TIn::MarkedEvent);
            break;
          case TIn::EventFromElsewhere:
            call.SendRtp(RtpPayloadTelephoneEvent, event, false, &elsewhere);
            break;
          case TIn::Wait:
            pacer.Pause(in.value);
            return;
        }
      }
    };
    for (const In& in : c.steps) send(in);
    send({TIn::Silence, 0, 10});
    send({TIn::Event, 11, 3});
    ASSERT_TRUE(call.WaitEvent("DTMF:#"));
    EXPECT_EQ(call.Digits(), c.digits + "#");
    EXPECT_TRUE(call.SendersRight());
  }
}

// Key tones through the A-law path, 100 ms each with 200 ms of silence between them.
TEST(RtpStream, InBandKeysReachOnDTMF) {
  TMediaCall call;
  ASSERT_NO_FATAL_FAILURE(call.Connect());
  call.Line().SetSpeakersEnabled(true);  // played or not, the tones are detected
  const std::string keys = "159*0#";
  TPacer pacer(20);
  std::size_t index = 0;
  for (char key : keys) {
    const auto [row, column] = KeyTones(key);
    for (int i = 0; i < 5; ++i) {
      pacer.Next();
      call.SendRtp(RtpPayloadPCMA, ToneALaw(row, column, -10, index++));
    }
    for (int i = 0; i < 10; ++i) {
      pacer.Next();
      call.SendRtp(RtpPayloadPCMA, SilenceALaw());
    }
  }
  ASSERT_TRUE(call.WaitEvent("DTMF:#"));
  EXPECT_EQ(call.Digits(), keys);
  EXPECT_TRUE(call.SendersRight());
}

// A busy tone (433 Hz, 220 ms on, 100 ms off) ends the connected call at its 21st on-period:
// BYE, OnHangUp, state Idle. The far end sends at twice the real pace; on a loaded machine
// packets may bunch up so that two on-periods fall within 80 ms and count once, hence the
// room for more periods (the loop ends as soon as the call does).
TEST(RtpStream, BusyToneEndsTheCall) {
  TMediaCall call;
  ASSERT_NO_FATAL_FAILURE(call.Connect());
  TPacer pacer(10);
  std::size_t index = 0;
  for (int period = 0; period < 40 && call.Line().GetCallState() == TSIPLine::InCall; ++period) {
    for (int i = 0; i < 11; ++i) {
      pacer.Next();
      call.SendRtp(RtpPayloadPCMA, ToneALaw(433, 0, -10, index++));
    }
    for (int i = 0; i < 5; ++i) {
      pacer.Next();
      call.SendRtp(RtpPayloadPCMA, SilenceALaw());
    }
  }
  std::optional<TDatagram> bye;
  while ((bye = call.Server().Receive(TMediaCall::WaitMs)) && bye->Text.rfind("BYE ", 0) != 0) {
  }
  ASSERT_TRUE(bye.has_value()) << "no BYE";
  ASSERT_TRUE(call.WaitEvent("HangUp"));
  EXPECT_EQ(call.Line().GetCallState(), TSIPLine::Idle);
  EXPECT_FALSE(call.Line().Connected());
  EXPECT_EQ(call.Digits(), "");
}

// With the microphone on, the file backend's capture (a WAV file) is what the line sends,
// frame by frame, through u-law to A-law.
TEST(RtpStream, MicrophoneSendsTheCapturedAudio) {
  const std::string path = ::testing::TempDir() + "rtp_microphone_" + std::to_string(GetTickCount()) + ".wav";
  std::vector<int16_t> samples(8000);  // one second: a rising tone
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / 8000;
    samples[n] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * (300 + 1000 * t) * t)));
  }
  {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    out.write("RIFF", 4);
    put(36 + 16000, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    out.write("data", 4);
    put(16000, 4);
    for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
  }
  {
    TMediaCall call({TSoundBackend::File, path, ""});
    call.Line().SetMicrophoneEnabled(true);
    ASSERT_NO_FATAL_FAILURE(call.Connect());
    // Each packet decoded must be the next frame of the file, or a later one: a worker that
    // falls behind (a slow machine) loses frames to the capture queue's limit, in order.
    const std::size_t frames = samples.size() / PacketSamples;
    auto heardFrame = [&](const TRtpSeen& packet, std::size_t frame) {
      for (std::size_t i = 0; i < PacketSamples; ++i) {
        const int16_t sent = samples[frame * PacketSamples + i];
        if (ULawToLinear(ALawToULaw(packet.Payload[i])) != ULawToLinear(ALawToULaw(ULawToALaw(LinearToULaw(sent)))))
          return false;
      }
      return true;
    };
    std::size_t next = 0;
    std::size_t heard = 0;
    while (next < frames) {
      const std::optional<TRtpSeen> packet = call.NextRtp();
      ASSERT_TRUE(packet.has_value());
      ASSERT_FALSE(IsFiller(packet->Payload));
      std::size_t frame = next;
      while (frame < frames && !heardFrame(*packet, frame)) ++frame;
      ASSERT_LT(frame, frames) << "packet " << heard << " is no frame of the file at or after frame " << next;
      if (heard == 0) {
        EXPECT_EQ(frame, 0u) << "the first frame captured is the first sent";
      }
      next = frame + 1;
      ++heard;
    }
    EXPECT_GE(heard, frames * 9 / 10);
    // Then the capture's silence after the end of the file.
    const std::optional<TRtpSeen> after = call.NextRtp();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(std::all_of(after->Payload.begin(), after->Payload.end(), [](uint8_t b) { return b == 0xD5; }));
  }
  std::remove(path.c_str());
}
