#pragma once
// Shared pieces of the transport tests: a loopback endpoint whose data handler records
// every read, and counters of the process's descriptors and threads.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "transport/UdpSocket.h"

namespace vox::test {

using namespace std::chrono_literals;
constexpr auto WaitLimit = 5s;  // bound of every wait; a pass never comes near it

// Entries of a /proc/self directory, without "." and "..", nor the directory's own handle.
inline int CountEntries(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - (std::string(path) == "/proc/self/fd" ? 1 : 0);
}
inline int CountDescriptors() { return CountEntries("/proc/self/fd"); }
inline int CountThreads() { return CountEntries("/proc/self/task"); }

// Waits (bounded) until a condition of the operating system holds; for facts that have
// no notification, such as an ended thread leaving /proc.
inline bool EventuallyTrue(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Waits (bounded) for work that must end by itself, such as closing a socket whose
// thread waits. A hang cannot be failed and left behind: the future would block in its
// destructor, so the program stops at once with the reason.
inline void RequireFinished(std::future<void>& work, const char* what) {
  if (work.wait_for(WaitLimit) == std::future_status::ready) return work.get();
  std::fprintf(stderr, "%s did not finish within %lld s\n", what,
               static_cast<long long>(std::chrono::seconds(WaitLimit).count()));
  std::abort();
}

// The local port a descriptor is bound to.
inline int BoundPort(int handle) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0) return -1;
  return ntohs(local.sin_port);
}

inline std::string BoundAddress(int handle) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0) return "";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  return text;
}

// What one call of the data handler saw.
struct TRead {
  bool result = false;
  int length = 0;
  std::string data;
  TPeerInfo peer;
  std::string error;  // message of the exception ReadPacket raised, if any
};

// Thread-safe record of the reads made by a data handler.
class TReadLog {
public:
  void Add(TRead read) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      reads_.push_back(std::move(read));
    }
    changed_.notify_all();
  }
  std::optional<TRead> Next() {
    std::unique_lock<std::mutex> lock(lock_);
    if (!changed_.wait_for(lock, WaitLimit, [this] { return !reads_.empty(); })) {
      return std::nullopt;
    }
    TRead read = std::move(reads_.front());
    reads_.pop_front();
    return read;
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<TRead> reads_;
};

// A socket on 127.0.0.1 whose handler reads one datagram of at most readSize bytes per
// call, records it, and lets a receive exception go on to the socket's wrapper.
class TEndpoint {
public:
  // Reads land in log, or in shared when given (several sockets feeding one record).
  explicit TEndpoint(int readSize = 1024, TReadLog* shared = nullptr)
      : readSize_(readSize), target_(shared != nullptr ? shared : &log) {
    socket.SetBindAddress("127.0.0.1");
    socket.OnDataAvailable = [this](TUdpSocket& sender, TPeerInfo& peer) {
      TRead read;
      std::string buffer(static_cast<size_t>(readSize_), '\0');
      try {
        read.result = sender.ReadPacket(buffer.data(), readSize_, "0.0.0.0", 0, read.length);
      } catch (const TUDPException& error) {
        read.error = error.what();
        read.peer = peer;
        target_->Add(read);
        throw;
      }
      read.data = buffer.substr(0, static_cast<size_t>(read.length));
      read.peer = peer;
      target_->Add(std::move(read));
    };
  }
  ~TEndpoint() { socket.SetActive(false); }

  // Opens on port (0: a free one) and gives the bound port.
  int Open(int port = 0) {
    socket.SetPort(port);
    socket.SetActive(true);
    return BoundPort(socket.Handle());
  }

  TReadLog log;  // declared first: outlives the socket's receive thread
  TUdpSocket socket;

private:
  int readSize_;
  TReadLog* target_;
};

}  // namespace vox::test
