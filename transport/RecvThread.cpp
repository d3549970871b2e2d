#include "transport/RecvThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "transport/UDPException.h"
#include "transport/WinSockError.h"

namespace vox {

TRecvThread::TRecvThread(int socketHandle) : socket_(socketHandle) {
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    throw TUDPException("Socket error " + WinSockErrorText(WinSockErrorFromErrno(errno)));
  }
}

TRecvThread::~TRecvThread() {
  if (!Terminated()) TerminateAndWake();
  if (thread_.joinable()) thread_.join();
  close(wake_);
}

void TRecvThread::Start() {
  running_ = true;
  try {
    thread_ = std::thread([this] { Execute(); });
  } catch (...) {
    running_ = false;
    throw;
  }
}

void TRecvThread::TerminateAndWake() {
  terminated_ = true;
  const uint64_t one = 1;
  // The counter cannot overflow from single increments; a failed write leaves the
  // counter already non-zero, which wakes the wait just the same.
  [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
}

void TRecvThread::Execute() {
  bool watchSocket = true;
  while (!Terminated()) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {socket_, POLLIN, 0}};
    const int count = poll(fds, watchSocket ? 2 : 1, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (Terminated()) break;
    if (!watchSocket) continue;  // a spurious wake-up of the channel alone
    const short events = fds[1].revents;
    if (events & (POLLERR | POLLNVAL)) break;  // the socket failed: receive nothing more
    if (events & POLLIN) watchSocket = callback_ && callback_();
  }
  running_ = false;
}

}  // namespace vox
