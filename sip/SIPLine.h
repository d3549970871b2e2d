#pragma once
// TSIPLine: one telephone line of a TSIPSession, carrying at most one call at a time. It owns
// the call state, the dialog identifiers, the peer's media address and port, its RTP socket,
// its playback device, the pending WAV file or text, and the worker thread (TControlThread)
// that advances the call and sends one RTP packet every 20 ms.
//
// Threads: the application thread sets properties, calls Call, HangUp, PlayWavFile, Speak,
// assigns Session and destroys the line; the worker thread runs the 20 ms tick; the session's
// signalling receive thread acts on received messages (the session is a friend); the RTP
// socket's receive thread plays received audio and detects keys. The call state, flags, port
// and counters are atomics; the texts are guarded by the line's lock. Events are raised on
// the thread that causes them: assign them before the first call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "media/DigitReporter.h"
#include "media/ToneDetector.h"
#include "platform/AutoResetEvent.h"
#include "platform/Component.h"
#include "platform/RecursiveLock.h"
#include "sip/SIPSession.h"

namespace vox {

class TControlThread;
class TSIPParser;
class TSndPlay;
class TUdpSocket;
struct TPeerInfo;

using TOnDTMF = std::function<void(TComponent* Sender, const std::string& DTMF)>;

class TSIPLine : public TComponent {
public:
  // Call states (stored values).
  static constexpr int32_t Idle = 1000;
  static constexpr int32_t Dialing = 0;
  static constexpr int32_t Inviting = 2;
  static constexpr int32_t InCall = 3;
  static constexpr int32_t Playing = 4;

  static constexpr int RtpPayloadBytes = 160;  // 20 ms of A-law
  static constexpr int RtpPacketBytes = 172;   // 12-byte header + payload

  explicit TSIPLine(TComponent* owner);
  ~TSIPLine() override;
  void Notification(TComponent* component, TOperation operation) override;

  // ----- published properties -----
  TSIPSession* Session() const { return session_.load(); }
  void SetSession(TSIPSession* value);
  bool SpeakersEnabled() const { return speakersEnabled_.load(); }
  void SetSpeakersEnabled(bool value) { speakersEnabled_.store(value); }
  bool MicrophoneEnabled() const { return microphoneEnabled_.load(); }
  void SetMicrophoneEnabled(bool value) { microphoneEnabled_.store(value); }
  int InviteTimeout() const { return inviteTimeout_.load(); }  // seconds
  void SetInviteTimeout(int seconds) { inviteTimeout_.store(seconds); }
  std::string PhoneNumber() const;
  void SetPhoneNumber(const std::string& value);
  int VoiceIndex() const { return voiceIndex_.load(); }
  void SetVoiceIndex(int value) { voiceIndex_.store(value); }

  TOnDTMF OnDTMF;               // a key was received (worker thread)
  TNotifyEvent OnAnswer;        // the call became connected (worker thread)
  TNotifyEvent OnHangUp;        // a connected call ended (thread that ended it)
  TNotifyEvent OnError;         // an outgoing call failed or timed out (worker thread)
  TNotifyEvent OnPlayCompleted; // a WAV file or text has been sent completely (worker thread)

  // ----- call control -----
  void Call();
  void HangUp();
  // Ends the call: state Idle, a BYE to the far end (nothing is sent without a session),
  // media closed, OnHangUp when the call was connected.
  void SendBye();
  void SendInvite();
  // ACK for a response to our INVITE or BYE; 200 OK for a received BYE (signalling receive thread).
  void SendAck(const TSIPParser& response);
  void SendByeOk(const TSIPParser& request);
  // The credentials line for a request of the line, or empty before a challenge.
  std::string BuildAuthorization(const std::string& method) const;
  void PlayWavFile(const std::string& fileName);
  void Speak(const std::string& text);

  int32_t GetCallState() const { return callState_.load(); }
  void SetCallState(int32_t state) { callState_.exchange(state); }
  bool Active() const { return active_.load(); }
  void SetActive(bool value);
  bool Connected() const { return connected_.load(); }
  void SetConnected(bool value);

  // Tags, as dispatch matches messages with them.
  std::string LocalTag() const;
  std::string RemoteTag() const;
  std::string CallID() const;
  // Code of the last response to the line's INVITE ("200" once an incoming call is accepted).
  std::string LastResponseCode() const;
  // Local RTP port (the port of the line's RTP socket).
  int RtpPort() const;

  // ----- media -----
  // Stores the peer's RTP port; 0 is refused with "Rtp Port = 0" while a port is stored.
  void SetRtpPort(int port);
  int RemoteRtpPort() const { return remoteRtpPort_.load(); }
  std::string RemoteRtpAddress() const;
  // Wraps 160 A-law bytes in an RTP header and sends them to the peer (worker thread).
  void SendRtp(const uint8_t* payload);
  // A key from the tone detector, a telephone event or an INFO request (any thread).
  void ReceiveDigit(const std::string& digit);

private:
  friend class TSIPSession;
  friend class TControlThread;

  void PickRtpPort();
  // The session is going away: no thread of the line uses it once this returns.
  void ForgetSession(TSIPSession* session);
  // The line's part of the session's AnswerCall; raises "Rtp Port = 0" or the socket's error.
  void AcceptInvite(const TSIPParser& invite);
  std::string SdpAnswer() const;
  // SetRtpPort and OpenRtpSocket serialised with the other openings and closings.
  void StoreRtpPort(int port);
  void OpenMedia();
  // Dispatch's writes of the per-call texts.
  std::string AuthHeaderName() const;
  void SetChallenge(const std::string& headerName, const std::string& nonce);
  void SetNonce(const std::string& nonce);
  void SetLastResponseCode(const std::string& code);
  void SetRemoteTag(const std::string& tag);
  void SetRemoteRtpAddress(const std::string& address);
  // The far end's target and our route set, for the BYE of the dialog.
  void SetDialogRoute(const std::string& target, const std::string& routeLine);
  void ClearBusyCount();
  // Opens the RTP socket bound to the session's LocalIP: every opening of the RTP socket goes
  // through it. The RTP receive thread takes lock_ (remote address, keys): never open or close
  // the RTP socket while holding lock_, since closing waits for that thread.
  void OpenRtpSocket();
  void HandleRtpPacket(TUdpSocket& sender, TPeerInfo& peer);  // RTP receive thread
  void PlayRtpPayload(const uint8_t* payload);                // RTP receive thread

  std::atomic<TSIPSession*> session_{nullptr};
  // Held shared by the worker (and every other thread but the application's) while it uses
  // the session; taken alone to change or forget it.
  mutable std::shared_mutex sessionUse_;
  // Serialises the openings and closings of the RTP socket (never taken by its receive thread).
  std::mutex rtpSocketLock_;

  // Atomics shared by the threads.
  std::atomic<int32_t> callState_{Idle};
  std::atomic<bool> active_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> speakersEnabled_{false};
  std::atomic<bool> microphoneEnabled_{false};
  std::atomic<int> inviteTimeout_{30};
  std::atomic<int> voiceIndex_{0};
  std::atomic<int> remoteRtpPort_{0};
  std::atomic<uint32_t> ssrc_{0};
  std::atomic<uint32_t> inviteTime_{0};  // tick count (ms) of the first INVITE of the call

  // Texts and the key state: under lock_.
  mutable TRecursiveLock lock_;
  std::string phoneNumber_;
  std::string localTag_;
  std::string remoteTag_;
  std::string callID_;
  std::string branch_;
  int32_t sequenceNumber_ = 0;
  const std::string maxForwards_ = "20";
  std::string byeTarget_;
  std::string remoteTarget_;  // the far end's Contact URI, the BYE's Request-URI when known
  std::string routeLine_;     // the dialog's "Route: ...\r\n", or empty
  std::string lastResponseCode_;
  std::string authHeaderName_;
  std::string nonce_;
  std::string remoteRtpAddress_;
  std::string wavFileName_;
  std::string textToSpeak_;
  TDigitReporter digits_;

  std::string sdpSessionNumber_;  // made by the constructor, then only read

  // Worker thread only.
  uint16_t rtpSequence_ = 0;
  uint32_t rtpTimestamp_ = 0;

  // RTP receive thread only.
  bool burst_ = false;
  TToneDetectorState toneState_;

  TAutoResetEvent mediaRequest_;
  TAutoResetEvent dtmfSignal_;
  std::unique_ptr<TSndPlay> playback_;
  std::unique_ptr<TUdpSocket> rtpSocket_;
  std::unique_ptr<TControlThread> worker_;
};

}  // namespace vox
