/*
 * Drives one SIP registration and one call line from the command line. TCliApp sets up a
 * TSIPSession and a TSIPLine from the options, registers in Run, and then pumps messages until
 * done_ is set. Line events, session INVITE/CANCEL events, typed commands, interruption and end of
 * input are posted to queue_ as closures that own copies of their strings, rather than handled on
 * the thread where they arise. The flags registered_, registering_, finishing_ and done_ track
 * progress, and status_ becomes the exit code. Finish declines, hangs up and unregisters, and
 * done_ usually waits for the unregistration's answer.
 */
#include "cli/CliApp.h"

#include <exception>
#include <sstream>

#include "cli/TimeStamp.h"
#include "sip/SIPLine.h"
#include "sip/SIPSession.h"

namespace vox::cli {
namespace {

constexpr uint32_t UnregisterTimeoutMs = 5000;  // as the window

}  // namespace

TCliApp::TCliApp(TCliOptions options, std::string password, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {
  if (!options_.SipTrace.empty()) {
    // Append mode keeps earlier traces in the same file; a file that cannot be opened aborts
    // construction with a usage error rather than running without a trace.
    trace_.open(options_.SipTrace, std::ios::app | std::ios::binary);
    if (!trace_) throw TUsageError("cannot open the SIP trace file \"" + options_.SipTrace + "\"");
  }

  session_ = std::make_unique<TSIPSession>(nullptr);
  session_->SetServerIP(options_.Server);
  session_->SetServerPort(std::to_string(options_.Port));
  session_->SetUserName(options_.User);
  session_->SetPassword(password);
  session_->SetLocalPort(std::to_string(options_.LocalPort));
  if (!options_.LocalIP.empty()) session_->SetLocalIP(options_.LocalIP);

  // Main thread (through the session's event window).
  session_->OnRegistered = [this](TComponent*) { Registered(); };
  session_->OnUnRegistered = [this](TComponent*) { UnRegistered(); };
  session_->OnError = [this](TComponent*) { RegisterFailed(); };
  if (trace_.is_open()) session_->OnSIPPacket = [this](TComponent*, const std::string& packet) { Trace(packet); };
  // Signalling receive thread: copy and hand over.
  session_->OnInvite = [this](TComponent*, const std::string& name, const std::string&, const std::string& packet) {
    // The name and packet are captured by value, because the references passed in do not outlive
    // this callback once it returns on the receive thread.
    queue_.Post([this, name, packet] { Invite(name, packet); });
  };
  session_->OnCancel = [this](TComponent*, const std::string& callID) {
    queue_.Post([this, callID] { Cancelled(callID); });
  };

  line_ = std::make_unique<TSIPLine>(nullptr);
  line_->SetMicrophoneEnabled(options_.Microphone);
  line_->SetSpeakersEnabled(options_.Speakers);
  // Worker, receive or main thread: hand over.
  line_->OnAnswer = [this](TComponent*) { queue_.Post([this] { Answered(); }); };
  line_->OnHangUp = [this](TComponent*) { queue_.Post([this] { HungUp(); }); };
  line_->OnError = [this](TComponent*) { queue_.Post([this] { CallFailed(); }); };
  line_->OnPlayCompleted = [this](TComponent*) { queue_.Post([this] { Log("playing finished"); }); };
  line_->OnDTMF = [this](TComponent*, const std::string& dtmf) {
    queue_.Post([this, dtmf] { Log("DTMF (user input): " + dtmf); });
  };
  line_->SetSession(session_.get());
}

TCliApp::~TCliApp() {
  StopHangupTimer();
  // The session first, as the window does: it ends an active call and a registration.
  session_.reset();
  line_.reset();
}

int TCliApp::Run() {
  try {
    // Set before Register so that a Finish arriving before the answer still sends an un-REGISTER.
    registering_ = true;
    session_->Register(options_.RegisterTimeoutMs);
  } catch (const std::exception& e) {
    registering_ = false;
    Error(std::string("cannot register: ") + e.what());
    Log("error registering on " + session_->ServerIP());
    return ExitRegistrationFailed;
  }
  while (!done_) ProcessMessagesUntil([this] { return done_; }, 1000);
  return status_;
}

void TCliApp::Interrupt() {
  queue_.Post([this] {
    if (finishing_) return;
    Error("interrupted");
    Finish(ExitInterrupted);
  });
}

void TCliApp::Command(const std::string& line) {
  queue_.Post([this, line] { RunCommand(line); });
}

void TCliApp::EndOfInput() {
  queue_.Post([this] { Finish(status_); });
}

void TCliApp::Log(const std::string& text) { out_ << IsoTimeStamp() << ' ' << text << std::endl; }

void TCliApp::Error(const std::string& text) { err_ << IsoTimeStamp() << " error: " << text << std::endl; }

void TCliApp::Trace(const std::string& packet) {
  trace_ << "==== " << IsoTimeStamp() << " (" << packet.size() << " bytes)\n" << packet;
  // Each packet is made to end in a newline so the next "====" header starts its own line;
  // flushing keeps the file complete if the process is killed.
  if (packet.empty() || packet.back() != '\n') trace_ << '\n';
  trace_.flush();
}

void TCliApp::Registered() {
  Log("successfully registered on " + session_->ServerIP() + " ( username is " + session_->UserName() + ")");
  // Only a change from unregistered starts the configured call, so a repeated OnRegistered while
  // already registered does not place a second call.
  const bool first = !registered_;
  registered_ = true;
  registering_ = false;
  if (first && !finishing_ && !options_.Call.empty()) StartCall(options_.Call);
}

void TCliApp::UnRegistered() {
  Log("unregistered from " + session_->ServerIP());
  registered_ = false;
  // During shutdown this is the answer Finish waits for, and it ends Run's loop.
  if (finishing_) done_ = true;
}

void TCliApp::RegisterFailed() {
  Log("error registering on " + session_->ServerIP());
  if (finishing_) return;  // an un-REGISTER refused: the unregistration timer still ends it
  const bool wasRegistered = registered_;
  registered_ = false;
  registering_ = false;
  // A failure after a successful registration keeps the program running unregistered. Only a
  // failure before any registration ends it at once, with no call or un-REGISTER to clean up.
  if (!wasRegistered) {
    status_ = ExitRegistrationFailed;
    finishing_ = true;
    done_ = true;
  }
}

void TCliApp::Invite(const std::string& friendlyName, const std::string& packet) {
  Log("incoming call from: " + friendlyName);
  if (finishing_) return;
  pendingInvite_ = packet;
  pendingName_ = friendlyName;
  // In neither Answer nor Decline mode, the INVITE stays pending until an answer, decline or
  // hangup command.
  if (options_.Incoming == TIncomingMode::Answer) AnswerPending();
  if (options_.Incoming == TIncomingMode::Decline) DeclinePending();
}

void TCliApp::Cancelled(const std::string& callID) {
  // A CANCEL for an INVITE that was already answered or declined is ignored here.
  if (pendingInvite_.empty()) return;
  pendingInvite_.clear();
  pendingName_.clear();
  Log("incoming call cancelled " + callID);
  CallEnded();
}

void TCliApp::Answered() {
  Log("user (phone number) " + line_->PhoneNumber() + " answered the call...");
  if (options_.HangupAfter && !finishing_) {
    StopHangupTimer();
    // Seconds are rounded to whole milliseconds: 2.5 s gives 2500.5, which truncates to 2500 ms.
    const auto ms = static_cast<uint32_t>(*options_.HangupAfter * 1000.0 + 0.5);
    // The timer only posts HangUp, so the hang-up runs from the queue like the line's other
    // events.
    hangupTimer_ = StartOneShotTimer(ms, [this] { queue_.Post([this] { HangUp(); }); });
  }
}

void TCliApp::HungUp() {
  Log("disconnected from " + line_->PhoneNumber());
  StopHangupTimer();
  CallEnded();
}

void TCliApp::CallFailed() {
  Log("call to " + line_->PhoneNumber() + " failed");
  StopHangupTimer();
  if (finishing_) return;
  // The failure status stays as the exit code even in interactive mode, where the program keeps
  // running.
  status_ = ExitCallFailed;
  if (!options_.Interactive) Finish(ExitCallFailed);
}

void TCliApp::StartCall(const std::string& number) {
  if (!registered_) {
    Error("not registered: cannot call " + number);
    return;
  }
  line_->SetPhoneNumber(number);
  Log("calling the user/phone number: " + line_->PhoneNumber());
  try {
    line_->Call();
  } catch (const std::exception& e) {
    Error(e.what());
  }
}

void TCliApp::AnswerPending() {
  if (pendingInvite_.empty()) {
    Error("no incoming call to answer");
    return;
  }
  try {
    session_->AnswerCall(line_.get(), pendingInvite_);
    Log("call from " + pendingName_ + " accepted...");
    pendingInvite_.clear();
  } catch (const std::exception& e) {
    Error(std::string("cannot answer: ") + e.what());
  }
}

void TCliApp::DeclinePending() {
  if (pendingInvite_.empty()) {
    Error("no incoming call to decline");
    return;
  }
  try {
    session_->DeclineCall(pendingInvite_);
    Log("call from " + pendingName_ + " declined");
  } catch (const std::exception& e) {
    Error(std::string("cannot decline: ") + e.what());
  }
  // Cleared even when DeclineCall throws, so a broken INVITE cannot block later calls, and it
  // still counts as a finished call.
  pendingInvite_.clear();
  pendingName_.clear();
  CallEnded();
}

void TCliApp::HangUp() {
  StopHangupTimer();
  if (!pendingInvite_.empty()) {  // as the window's hang-up button: refuse the announced call
    DeclinePending();
    return;
  }
  try {
    line_->HangUp();
  } catch (const std::exception& e) {
    Error(std::string("cannot hang up: ") + e.what());
  }
}

void TCliApp::RunCommand(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  // For "call 100" verb is "call" and rest is "100"; ws drops the spaces between them. Commands
  // that take no argument fall through to the unknown-command error if any text follows.
  std::getline(in >> std::ws, rest);
  // A blank line is ignored silently, even during shutdown.
  if (verb.empty()) return;
  if (finishing_) {
    Error("shutting down: \"" + line + "\" ignored");
    return;
  }
  try {
    if (verb == "call" && !rest.empty()) {
      StartCall(rest);
    } else if (verb == "answer" && rest.empty()) {
      AnswerPending();
    } else if (verb == "decline" && rest.empty()) {
      DeclinePending();
    } else if (verb == "hangup" && rest.empty()) {
      HangUp();
    } else if (verb == "play" && !rest.empty()) {
      if (line_->Connected()) line_->PlayWavFile(rest);
      else Error("no connected call to play into");
    } else if (verb == "say" && !rest.empty()) {
      if (line_->Connected()) line_->Speak(rest);
      else Error("no connected call to speak into");
    } else if (verb == "quit" && rest.empty()) {
      Finish(status_);
    } else {
      Error("unknown command \"" + line + "\" (call NUMBER, answer, decline, hangup, play FILE, say TEXT, quit)");
    }
  } catch (const std::exception& e) {
    Error(e.what());
  }
}

void TCliApp::CallEnded() {
  ++callsDone_;
  if (finishing_ || options_.Interactive) return;
  // With Calls set to 3, the third ended call finishes. Before that, the configured number is
  // dialled again.
  if (callsDone_ >= options_.Calls) {
    Finish(status_);
  } else if (!options_.Call.empty()) {
    StartCall(options_.Call);
  }
}

void TCliApp::Finish(int status) {
  // A second Finish, for example an interrupt during shutdown, keeps the first status.
  if (finishing_) return;
  finishing_ = true;
  status_ = status;
  StopHangupTimer();
  if (!pendingInvite_.empty()) {
    try {
      session_->DeclineCall(pendingInvite_);
    } catch (const std::exception& e) {
      Error(std::string("cannot decline: ") + e.what());
    }
    pendingInvite_.clear();
  }
  // A call that is still being set up is hung up as well, not only a connected one.
  if (line_->Active() || line_->GetCallState() != TSIPLine::Idle) {
    try {
      line_->HangUp();
    } catch (const std::exception& e) {
      Error(std::string("cannot hang up: ") + e.what());
    }
  }
  if (registered_ || registering_) {
    try {
      session_->Unregister(UnregisterTimeoutMs);  // OnUnRegistered follows within its time-out
      // Returns without setting done_, so the loop keeps running until OnUnRegistered arrives. If
      // Unregister throws, or there was no registration, the run ends straight away below.
      return;
    } catch (const std::exception& e) {
      Error(std::string("cannot unregister: ") + e.what());
    }
  }
  done_ = true;
}

void TCliApp::StopHangupTimer() {
  StopTimer(hangupTimer_);
  // Resetting to NoTimer lets the many callers stop the timer again without reusing an old id.
  hangupTimer_ = NoTimer;
}

}  // namespace vox::cli
