#pragma once
// The receive thread of one open socket: sleeps until a datagram is readable or it is
// woken for termination, and calls its callback once per readable wake-up.
//
// The callback reports whether it read from the socket. Like an edge-armed readiness
// event, the socket is watched again only after a read: a callback that leaves the
// datagram queued is not called again (so an owner without a data handler costs no CPU),
// and the thread then waits for termination alone.
#include <atomic>
#include <functional>
#include <thread>

namespace vox {

// Called on the receive thread when the socket is readable; true when it read from the
// socket. Must not throw.
using TDataAvailableStep = std::function<bool()>;

class TRecvThread {
public:
  // Created suspended; the wake-up channel exists from here on, so a stop request made
  // before the thread reaches its wait still ends it. Throws TUDPException when the
  // channel cannot be made.
  explicit TRecvThread(int socketHandle);
  // Stops (TerminateAndWake unless already terminated) and waits until the body returned.
  ~TRecvThread();
  TRecvThread(const TRecvThread&) = delete;
  TRecvThread& operator=(const TRecvThread&) = delete;

  // Set before Start; read by the thread only.
  void SetCallback(TDataAvailableStep callback) { callback_ = std::move(callback); }
  void Start();  // may throw std::system_error when no thread can be made

  // Marks the thread terminated and wakes its wait.
  void TerminateAndWake();
  bool Terminated() const { return terminated_.load(); }
  // True while the body runs (false again once it has left its loop).
  bool Running() const { return running_.load(); }

private:
  void Execute();

  const int socket_;  // not owned
  int wake_ = -1;     // eventfd, owned
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  TDataAvailableStep callback_;
  std::thread thread_;
};

}  // namespace vox
