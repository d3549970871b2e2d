#pragma once
// The front end's watcher of the outside world: SIGINT and SIGTERM (through a signalfd) and,
// when asked, the lines of standard input. It runs on a thread of its own and calls back
// from there; the callbacks hand their work to the main thread.
//
// Block SIGINT and SIGTERM in every thread before starting it (BlockStopSignals, first thing
// in main, before any thread exists), so that they reach the signalfd only.
#include <functional>
#include <string>
#include <thread>

namespace vox::cli {

void BlockStopSignals();

class TInputThread {
public:
  struct THandlers {
    std::function<void(int signal)> Signal;
    std::function<void(const std::string& line)> Line;  // without its line end
    std::function<void()> EndOfInput;
  };

  TInputThread(THandlers handlers, bool readStdin);
  ~TInputThread();  // stops and joins the thread
  TInputThread(const TInputThread&) = delete;
  TInputThread& operator=(const TInputThread&) = delete;

private:
  void Run();

  THandlers handlers_;
  bool readStdin_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace vox::cli
