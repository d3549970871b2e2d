// Calls through a real proxy and real peers: our line calls a SIPp answering side registered
// at Kamailio (which record-routes), a SIPp caller calls our registered line, and a SIPp
// caller cancels before we answer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "interop/Kamailio.h"
#include "interop/Sipp.h"
#include "media/G711.h"
#include "media/SoundBackendChoice.h"
#include "platform/MessageWindow.h"
#include "sip/SIPLine.h"
#include "sip/SIPSession.h"

using namespace vox;
using namespace vox::interop;

namespace {

// Runs our TSIPSession and TSIPLine against a fresh Kamailio for each test and against SIPp peers
// started by TSipp. The line's callbacks are recorded as event names, and every SIP text is kept
// as a packet, all under one mutex. StartPhone picks the sound backend, registers as 1001 and
// pumps messages until the registration callback fires. Each test then starts its SIPp scenario,
// drives the line, and pumps messages until the expected events or packets appear. The first test
// also writes a tone file for SIPp to stream, then scans the WAV our speaker produced, frame by
// frame, for the tone and for our echoed filler.
constexpr uint32_t RegisterTimeoutMs = 10000;
constexpr uint32_t EventWaitMs = 15000;
constexpr uint32_t SippEndWaitMs = 20000;
constexpr int SippTimeoutSeconds = 30;
constexpr uint32_t MediaMs = 1500;         // how long the answered call carries media
constexpr int ToneHz = 1000;               // the far end's stream: a 1 kHz tone
constexpr double ToneAmplitude = 8000;
constexpr size_t FrameSamples = 160;       // 20 ms at 8000 samples per second
constexpr size_t MinFrames = 10;           // frames of each direction that must have been heard
constexpr uint8_t FillerByte = 0x7F;       // what our line sends with the microphone off

// Accounts of tests/interop/kamailio/registrar.cfg.
const char* const OurUser = "1001";
const char* const OurPassword = "secret1001";

// 1 s of the tone as raw A-law, which SIPp streams in 20 ms packets.
void WriteToneFile(const std::string& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir + "/" + name, std::ios::binary);
  std::array<int16_t, PacketSamples> samples;
  std::array<uint8_t, PacketSamples> alaw;
  for (int packet = 0; packet < 50; ++packet) {
    for (size_t i = 0; i < PacketSamples; ++i) {
      const double t = static_cast<double>(packet * PacketSamples + i) / 8000.0;
      samples[i] = static_cast<int16_t>(ToneAmplitude * std::sin(2 * M_PI * ToneHz * t));
    }
    EncodeFrameALaw(samples, alaw);
    out.write(reinterpret_cast<const char*>(alaw.data()), alaw.size());
  }
}

// The samples of a 16-bit mono WAV file (its "data" chunk).
std::vector<int16_t> ReadWavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  // Skips the 12-byte RIFF header; from there each chunk is a 4-byte id and a 4-byte size,
  // followed by its body.
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // The count is clipped to the bytes actually present, so a truncated file yields the samples
      // it holds rather than a read past the end.
      const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      std::vector<int16_t> samples(count);
      std::memcpy(samples.data(), bytes.data() + at + 8, count * 2);
      return samples;
    }
    // A chunk body of odd size carries one pad byte; e.g. a "fmt " chunk of size 16 at 12 moves
    // the cursor to 36, and a "data" chunk found there has its samples from byte 44.
    at += 8 + size + (size & 1);
  }
  // A file with no data chunk, or one that cannot be read, gives an empty vector, and the frame
  // counts below then fail.
  return {};
}

class CallInterop : public ::testing::Test {
protected:
  void SetUp() override {
    try {
      kamailio_ = std::make_unique<TKamailio>();
    } catch (const std::exception& e) {
      // FAIL returns from SetUp, so server_ stays unset and gtest skips the test body.
      FAIL() << e.what();
    }
    server_ = kamailio_->Address() + ":" + std::to_string(kamailio_->Port());
  }

  void TearDown() override {
    // The line is reset before the session it was given with SetSession, so it never outlives the
    // session it points to.
    line_.reset();
    session_.reset();
    // Clears the backend chosen in StartPhone, so a later test does not inherit it.
    SetSoundBackend(std::nullopt);
    // On failure, our SIP texts and Kamailio's log are printed for diagnosis.
    if (HasFailure()) {
      std::cout << "----- SIP texts of our session:\n";
      for (const std::string& p : Packets()) std::cout << p << "-----\n";
      if (kamailio_) std::cout << "kamailio's log:\n" << kamailio_->Log() << std::endl;
    }
  }

  // Our session registered as 1001 at Kamailio, with a line.
  void StartPhone(const std::string& soundBackend) {
    SetSoundBackend(ParseSoundBackend(soundBackend));
    session_ = std::make_unique<TSIPSession>(nullptr);
    session_->SetServerIP(kamailio_->Address());
    session_->SetServerPort(std::to_string(kamailio_->Port()));
    session_->SetLocalIP("127.0.0.1");
    session_->SetLocalPort(std::to_string(FreeUdpPort()));
    session_->SetUserName(OurUser);
    session_->SetPassword(OurPassword);
    bool registered = false;
    // registered lives on this stack frame, so the callback is cleared below once registration is
    // seen.
    session_->OnRegistered = [&registered](TComponent*) { registered = true; };
    // Callbacks append under lock_, and Events and Packets copy under it, so readers always get a
    // consistent snapshot.
    session_->OnSIPPacket = [this](TComponent*, const std::string& packet) {
      std::lock_guard lock(lock_);
      packets_.push_back(packet);
    };
    session_->OnInvite = [this](TComponent*, const std::string&, const std::string&, const std::string& packet) {
      std::lock_guard lock(lock_);
      // The whole INVITE text is kept because the answering test hands it to AnswerCall.
      invite_ = packet;
      events_.push_back("Invite");
    };
    session_->OnCancel = [this](TComponent*, const std::string&) { Add("Cancel"); };
    line_ = std::make_unique<TSIPLine>(nullptr);
    line_->SetSession(session_.get());
    line_->OnAnswer = [this](TComponent*) { Add("Answer"); };
    line_->OnHangUp = [this](TComponent*) { Add("HangUp"); };
    line_->OnError = [this](TComponent*) { Add("Error"); };
    line_->OnDTMF = [this](TComponent*, const std::string& digit) { Add("DTMF " + digit); };
    session_->Register(RegisterTimeoutMs);
    // ProcessMessagesUntil pumps the message loop that delivers the session's callbacks, and gives
    // false when 15 s pass without registration.
    ASSERT_TRUE(ProcessMessagesUntil([&] { return registered; }, EventWaitMs)) << "our line did not register";
    session_->OnRegistered = nullptr;
  }

  void Add(const std::string& event) {
    std::lock_guard lock(lock_);
    events_.push_back(event);
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(lock_);
    return events_;
  }

  std::vector<std::string> Packets() {
    std::lock_guard lock(lock_);
    return packets_;
  }

  bool WaitForEvents(size_t count) {
    // True once at least count events are recorded; extra events also satisfy it.
    return ProcessMessagesUntil([&] { return Events().size() >= count; }, EventWaitMs);
  }

  // Logged texts that begin with start and hold part.
  size_t Logged(const std::string& start, const std::string& part) {
    size_t count = 0;
    for (const std::string& p : Packets()) {
      if (p.rfind(start, 0) == 0 && p.find(part) != std::string::npos) ++count;
    }
    return count;
  }

  // Kamailio's run directory is named after its port and wiped at start, so these SIPp directories
  // are fresh for each test.
  std::string SippDir(const std::string& name) const { return kamailio_->RunDir() + "/" + name; }

  std::unique_ptr<TKamailio> kamailio_;
  std::string server_;
  std::unique_ptr<TSIPSession> session_;
  std::unique_ptr<TSIPLine> line_;
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::string> packets_;
  std::string invite_;
};

TEST_F(CallInterop, OurLineCallsSippAnswering) {
  // Both SIPp instances use this one SIP port, so the contact that reg registers is the address on
  // which answer listens.
  const std::string port = std::to_string(FreeUdpPort());
  TSipp reg(SippDir("sipp-register"), "register.xml", server_,
            {"-p", port, "-s", "1002", "-au", "1002", "-ap", "secret1002"}, SippTimeoutSeconds);
  // SIPp exits with 0 only when its scenario succeeded, here the registration of 1002.
  ASSERT_EQ(reg.Wait(SippEndWaitMs), 0) << reg.Log();

  WriteToneFile(SippDir("sipp-answer"), "tone.alaw");
  TSipp answer(SippDir("sipp-answer"), "answer.xml", server_,
               {"-p", port, "-s", "1002", "-mp", std::to_string(FreeUdpPort()), "-rtp_echo"}, SippTimeoutSeconds);
  const std::string received = kamailio_->RunDir() + "/received.wav";
  // The file backend writes what our line plays into received.wav, which is examined after the
  // call.
  StartPhone("file:playback=" + received);
  ASSERT_FALSE(HasFatalFailure());

  line_->SetSpeakersEnabled(true);
  line_->SetPhoneNumber("1002");
  line_->Call();
  ASSERT_TRUE(WaitForEvents(1)) << answer.Log();
  ASSERT_EQ(Events()[0], "Answer") << answer.Log();
  // A predicate that never holds makes this a plain 1.5 s of message pumping.
  ProcessMessagesUntil([] { return false; }, MediaMs);  // media flows both ways meanwhile
  line_->HangUp();
  EXPECT_EQ(answer.Wait(SippEndWaitMs), 0) << "SIPp must receive our BYE and answer it\n" << answer.Log();
  // Waits until our session has logged the 200 to its BYE, so the checks below see the finished
  // call.
  ProcessMessagesUntil([&] { return Logged("SIP/2.0 200", " BYE\r\n") > 0; }, EventWaitMs);
  EXPECT_EQ(Events(), (std::vector<std::string>{"Answer", "HangUp"}));
  EXPECT_EQ(Logged("SIP/2.0 407", " INVITE\r\n"), 1u) << "the INVITE is challenged by the proxy";
  EXPECT_EQ(Logged("INVITE ", "\r\nProxy-Authorization: Digest "), 1u);
  EXPECT_EQ(Logged("SIP/2.0 200", " BYE\r\n"), 1u) << "SIPp's answer to our BYE comes back through the proxy";

  // What our line played: SIPp's tone, and our own filler echoed back by SIPp.
  line_.reset();  // closes the playback device, which completes the file
  const std::vector<int16_t> samples = ReadWavSamples(received);
  // An echoed frame decodes to this single value in every sample, so a frame counts as echo only
  // when all of its samples equal it.
  const int16_t filler = ULawToLinear(ALawToULaw(FillerByte));
  size_t toneFrames = 0;
  size_t echoFrames = 0;
  // Walks whole 160-sample frames; a shorter tail is dropped.
  for (size_t at = 0; at + FrameSamples <= samples.size(); at += FrameSamples) {
    double energy = 0;
    bool allFiller = true;
    for (size_t i = at; i < at + FrameSamples; ++i) {
      energy += static_cast<double>(samples[i]) * samples[i];
      allFiller = allFiller && samples[i] == filler;
    }
    if (allFiller) ++echoFrames;
    // A root mean square above ToneAmplitude / 4 = 2000 marks a tone frame; a full sine of
    // amplitude 8000 has an RMS near 5657.
    if (std::sqrt(energy / FrameSamples) > ToneAmplitude / 4) ++toneFrames;
  }
  EXPECT_GE(toneFrames, MinFrames) << "SIPp's stream did not reach our speaker";
  EXPECT_GE(echoFrames, MinFrames) << "our RTP did not reach SIPp (its echo did not come back)";
}

TEST_F(CallInterop, SippCallerIsAnsweredSendsKeysAndHangsUp) {
  StartPhone("null");
  ASSERT_FALSE(HasFatalFailure());
  TSipp caller(SippDir("sipp-keys"), "call_keys.xml", server_,
               {"-p", std::to_string(FreeUdpPort()), "-s", OurUser, "-au", "1004", "-ap", "secret1004", "-mp",
                std::to_string(FreeUdpPort()), "-rtp_echo"},
               SippTimeoutSeconds);
  // The first event is the Invite recorded by OnInvite.
  ASSERT_TRUE(WaitForEvents(1)) << caller.Log();
  std::string invite;
  {
    std::lock_guard lock(lock_);
    // invite_ is copied under lock_ because the callback writes it.
    invite = invite_;
  }
  session_->AnswerCall(line_.get(), invite);
  EXPECT_EQ(caller.Wait(SippEndWaitMs), 0) << caller.Log();
  // The result is not asserted, so the comparison below shows which events did arrive.
  WaitForEvents(5);
  EXPECT_EQ(Events(), (std::vector<std::string>{"Invite", "Answer", "DTMF 5", "DTMF 1", "HangUp"}));
}

TEST_F(CallInterop, SippCallerCancelsBeforeWeAnswer) {
  StartPhone("null");
  ASSERT_FALSE(HasFatalFailure());
  TSipp caller(SippDir("sipp-cancel"), "call_cancel.xml", server_,
               {"-p", std::to_string(FreeUdpPort()), "-s", OurUser, "-au", "1004", "-ap", "secret1004", "-mp",
                std::to_string(FreeUdpPort())},
               SippTimeoutSeconds);
  // Waits for the Invite and then the Cancel; nothing answers the call.
  ASSERT_TRUE(WaitForEvents(2)) << caller.Log();
  EXPECT_EQ(caller.Wait(SippEndWaitMs), 0) << caller.Log();
  EXPECT_EQ(Events(), (std::vector<std::string>{"Invite", "Cancel"}));
  EXPECT_EQ(line_->GetCallState(), TSIPLine::Idle);
}

}  // namespace
