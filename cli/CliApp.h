#pragma once
// voxbench-cli's front end: one session and one line, driven like the demonstration window
// (register, then call or answer, hang up, unregister), with the window's log lines written to
// standard output, time-stamped. Every event handler that runs on another thread hands its
// work to the main thread, where it runs in arrival order.
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "cli/CliOptions.h"
#include "cli/MainThreadQueue.h"
#include "platform/Timers.h"

namespace vox {
class TSIPSession;
class TSIPLine;
}  // namespace vox

namespace vox::cli {

class TCliApp {
public:
  TCliApp(TCliOptions options, std::string password, std::ostream& out, std::ostream& err);
  ~TCliApp();
  TCliApp(const TCliApp&) = delete;
  TCliApp& operator=(const TCliApp&) = delete;

  // Registers and runs until the work is done; returns the exit status. Main thread.
  int Run();

  // From any thread.
  void Interrupt();
  void Command(const std::string& line);
  void EndOfInput();

private:
  void Log(const std::string& text);
  void Error(const std::string& text);
  void Trace(const std::string& packet);

  // Main thread: the handlers of the components' events.
  void Registered();
  void UnRegistered();
  void RegisterFailed();
  void Invite(const std::string& friendlyName, const std::string& packet);
  void Cancelled(const std::string& callID);
  void Answered();
  void HungUp();
  void CallFailed();

  // Main thread: what the user (options or commands) asks for.
  void StartCall(const std::string& number);
  void AnswerPending();
  void DeclinePending();
  void HangUp();
  void RunCommand(const std::string& line);
  void CallEnded();
  void Finish(int status);
  void StopHangupTimer();

  const TCliOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::ofstream trace_;
  TMainThreadQueue queue_;  // before the components: their events post into it

  std::unique_ptr<TSIPSession> session_;
  std::unique_ptr<TSIPLine> line_;

  // Main thread only.
  std::string pendingInvite_;
  std::string pendingName_;
  int callsDone_ = 0;
  bool registered_ = false;
  bool registering_ = false;
  bool finishing_ = false;
  bool done_ = false;
  int status_ = ExitOk;
  TTimerId hangupTimer_ = NoTimer;
};

}  // namespace vox::cli
