/*
 * Runs one thread that waits with poll on a stop eventfd, a signalfd for SIGINT and SIGTERM and,
 * when enabled, standard input, and turns each into a handler call. The constructor creates both
 * descriptors before it starts the thread. The destructor signals the eventfd, joins, and only
 * then closes the descriptors, so they outlive every read. Input bytes are gathered until a
 * newline and delivered one line at a time.
 */
#include "cli/InputThread.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace vox::cli {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  // The mask applies to the calling thread, and threads created afterwards inherit it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TInputThread::TInputThread(THandlers handlers, bool readStdin) : handlers_(std::move(handlers)), readStdin_(readStdin) {
  const sigset_t set = StopSignals();
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  // A constructor that throws runs no destructor, so whichever descriptor did open is closed here.
  if (signalFd_ < 0 || stopFd_ < 0) {
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
    throw std::runtime_error("cannot watch signals and input");
  }
  // The thread starts last, once both descriptors are valid.
  thread_ = std::thread([this] { Run(); });
}

TInputThread::~TInputThread() {
  const uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) {
    // the eventfd cannot be full after one write; nothing else to do
  }
  thread_.join();
  close(signalFd_);
  close(stopFd_);
}

void TInputThread::Run() {
  std::string pending;
  bool stdinOpen = readStdin_;
  for (;;) {
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int count = stdinOpen ? 3 : 2;
    // The timeout is infinite, and a failed poll is simply retried.
    if (poll(fds, count, -1) < 0) continue;  // EINTR
    // Stop is checked first, so it wins even when a signal or input is ready in the same wakeup.
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && handlers_.Signal) {
        handlers_.Signal(static_cast<int>(info.ssi_signo));
      }
    }
    if (stdinOpen && fds[2].revents) {
      char buffer[4096];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        pending.append(buffer, static_cast<size_t>(n));
        // One read may carry several lines or only part of one. For "call 1\nans", "call 1" is
        // delivered and "ans" waits in pending for the rest.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (handlers_.Line) handlers_.Line(line);
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        stdinOpen = false;
        if (!pending.empty() && handlers_.Line) handlers_.Line(pending);
        if (handlers_.EndOfInput) handlers_.EndOfInput();
      }
    }
  }
}

}  // namespace vox::cli
