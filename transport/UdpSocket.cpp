/*
 * Runs one non-blocking IPv4 UDP socket. Open binds it, applies the buffer sizes and starts a
 * TRecvThread whose callback is DataAvailableStep; that step runs the owner's handler, which reads
 * through ReadPacket, and reports whether a read happened so the thread keeps watching the socket.
 * handleLock_ is held shared around each use of the descriptor, and exclusively where Open stores
 * it and Close closes it. Errors are turned into WinSock codes and offered to OnSocketError before
 * any is raised.
 */
#include "transport/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "transport/LocalIP.h"
#include "transport/WinSockError.h"

namespace vox {
namespace {

sockaddr_in MakeAddress(in_addr_t address, int port) {
  sockaddr_in record{};
  record.sin_family = AF_INET;
  record.sin_addr.s_addr = address;
  // Only the low 16 bits of port are kept, so 65537 binds or sends to port 1.
  record.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  return record;
}

std::string DottedText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  // If the conversion fails, the zeroed buffer makes the result an empty string.
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

TUdpSocket::TUdpSocket() = default;

TUdpSocket::~TUdpSocket() {
  if (Active()) Close();
}

int TUdpSocket::Handle() const {
  std::shared_lock<std::shared_mutex> lock(handleLock_);
  return handle_;
}

void TUdpSocket::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Open();
  } else {
    Close();
  }
}

void TUdpSocket::FailOpen(int errnoValue) {
  int code = WinSockErrorFromErrno(errnoValue);
  if (OnSocketError) OnSocketError(*this, TSocketErrorKind::Open, code);
  // A handler that sets the code to 0 makes FailOpen return quietly, and Open then ends with the
  // socket still closed.
  if (code != 0) throw TUDPException("Socket error " + WinSockErrorText(code));
}

void TUdpSocket::Open() {
  // An empty bind address means the host name's first IPv4 address, or loopback when there is
  // none.
  const std::string address = bindAddress_.empty() ? GetLocalIP() : bindAddress_;
  in_addr local{};
  if (inet_pton(AF_INET, address.c_str(), &local) != 1) return FailOpen(EADDRNOTAVAIL);

  const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (handle < 0) return FailOpen(errno);
  const int reuse = 1;
  const sockaddr_in record = MakeAddress(local.s_addr, port_);
  if (setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      bind(handle, reinterpret_cast<const sockaddr*>(&record), sizeof record) != 0) {
    const int error = errno;
    close(handle);
    return FailOpen(error);
  }

  {
    std::unique_lock<std::shared_mutex> lock(handleLock_);
    handle_ = handle;
  }
  // Set before the receive thread starts, so a handler run on the first datagram already sees the
  // socket active and can send.
  active_ = true;
  try {
    const std::pair<int, int> sizes[] = {{SO_SNDBUF, sendBufSize_}, {SO_RCVBUF, recvBufSize_}};
    for (const auto& [option, size] : sizes) {
      if (setsockopt(handle, SOL_SOCKET, option, &size, sizeof size) != 0) {
        throw TUDPException("setsockopt failed " + std::to_string(WinSockErrorFromErrno(errno)));
      }
    }
    // The callback is in place before the thread runs, so no datagram reaches a
    // half-built socket.
    recvThread_ = std::make_unique<TRecvThread>(handle);
    recvThread_->SetCallback([this] { return DataAvailableStep(); });
    recvThread_->Start();
  } catch (...) {
    // Any failure here, a thread that cannot be made included, closes the socket again and is
    // raised as one generic exception.
    Close();
    throw TUDPException("Init socket error !");
  }
}

void TUdpSocket::Close() {
  // The receive thread is gone before the descriptor is closed.
  if (recvThread_) {
    recvThread_->TerminateAndWake();
    // reset destroys the TRecvThread, whose destructor joins the thread.
    recvThread_.reset();
  }
  {
    std::unique_lock<std::shared_mutex> lock(handleLock_);
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
  }
  active_ = false;
}

void TUdpSocket::SetSendBufSize(int size) { SetBufferOption(SO_SNDBUF, size, sendBufSize_); }

void TUdpSocket::SetRecvBufSize(int size) { SetBufferOption(SO_RCVBUF, size, recvBufSize_); }

void TUdpSocket::SetBufferOption(int option, int size, int& stored) {
  // An unchanged size returns at once, even while closed. Otherwise the option goes to the open
  // socket first and is stored only when the system accepts it; a closed socket gives WSAENOTSOCK.
  if (size == stored) return;
  int code = 0;
  {
    std::shared_lock<std::shared_mutex> lock(handleLock_);
    if (handle_ < 0) {
      code = WSAENOTSOCK;
    } else if (setsockopt(handle_, SOL_SOCKET, option, &size, sizeof size) != 0) {
      code = WinSockErrorFromErrno(errno);
    }
  }
  if (code != 0) throw TUDPException("setsockopt failed " + std::to_string(code));
  stored = size;
}

bool TUdpSocket::DataAvailableStep() {
  // Cleared before the handler, so the result tells only whether this call reached ReadPacket. A
  // false result makes the receive thread stop watching the socket.
  readDuringStep_ = false;
  if (OnDataAvailable) {
    try {
      OnDataAvailable(*this, peerInfo_);
    } catch (...) {
      // A failing handler never ends the receive thread.
    }
  }
  return readDuringStep_.load();
}

bool TUdpSocket::ReadPacket(void* buffer, int size, const std::string& address, int port,
                            int& length) {
  length = 0;
  // sender starts as the given address and port, so PeerInfo reports these when recvfrom fills
  // nothing in.
  sockaddr_in sender = MakeAddress(inet_addr(address.c_str()), port);
  socklen_t senderSize = sizeof sender;
  ssize_t result = -1;
  int error = 0;
  {
    std::shared_lock<std::shared_mutex> lock(handleLock_);
    if (handle_ < 0) {
      error = ENOTSOCK;
    } else if (size < 0) {
      error = EINVAL;
    } else {
      // MSG_TRUNC gives the datagram's real length, so a datagram longer than the buffer
      // is seen as such instead of being handed on cut short.
      result = recvfrom(handle_, buffer, static_cast<size_t>(size), MSG_DONTWAIT | MSG_TRUNC,
                        reinterpret_cast<sockaddr*>(&sender), &senderSize);
      if (result < 0) {
        error = errno;
      } else if (result > size) {
        // For example, with MSG_TRUNC a 2000-byte datagram read with size 1500 returns 2000. That
        // datagram is consumed, length stays 0, and the call fails with EMSGSIZE.
        result = -1;
        error = EMSGSIZE;
      }
    }
  }
  // Set on every path, failures included, so the receive thread keeps watching the socket after
  // this call.
  readDuringStep_ = true;
  if (result > 0) length = static_cast<int>(result);
  peerInfo_.Address = DottedText(sender.sin_addr);
  peerInfo_.Port = ntohs(sender.sin_port);
  if (result >= 0) return true;

  int code = WinSockErrorFromErrno(error);
  // Would-block only means no datagram was queued, so it is neither offered to the handler nor
  // raised.
  if (code == WSAEWOULDBLOCK) return false;
  if (OnSocketError) OnSocketError(*this, TSocketErrorKind::Receive, code);
  if (code != 0) throw TUDPException("Ошибка " + std::to_string(code));
  return false;
}

bool TUdpSocket::SendBuffer(const void* buffer, int length, const std::string& address, int port) {
  const in_addr_t destination = inet_addr(address.c_str());
  if (destination == INADDR_NONE) throw TUDPException("!");
  if (!Active()) return false;

  int error = 0;
  {
    std::shared_lock<std::shared_mutex> lock(handleLock_);
    if (handle_ < 0) return false;  // closed meanwhile
    if (length < 0) {
      error = EINVAL;
    } else {
      const sockaddr_in record = MakeAddress(destination, port);
      if (sendto(handle_, buffer, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&record), sizeof record) >= 0) {
        return true;
      }
      error = errno;
    }
  }
  int code = WinSockErrorFromErrno(error);
  // A failed send is never raised. The result is false whatever code the handler leaves.
  if (code == WSAEWOULDBLOCK) return false;
  if (OnSocketError) OnSocketError(*this, TSocketErrorKind::Send, code);
  return false;
}

bool TUdpSocket::SendString(const std::string& text, const std::string& address, int port) {
  return SendBuffer(text.data(), static_cast<int>(text.size()), address, port);
}

}  // namespace vox
