#pragma once
// One IPv4 UDP socket bound to one local address and port, with a receive thread of its
// own while it is open. The owner sets the port (and the bind address), installs its data
// handler and opens and closes the socket with SetActive. The receive thread calls
// OnDataAvailable once per readable datagram; the handler reads exactly one datagram with
// ReadPacket. Any thread may send. Send and receive never block.
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "transport/PeerInfo.h"
#include "transport/RecvThread.h"
#include "transport/UDPException.h"

namespace vox {

class TUdpSocket;

enum class TSocketErrorKind { Open = 0, Send = 1, Receive = 2 };

// Offered an error code before it is raised; setting errorCode to 0 suppresses the error.
using TSocketErrorEvent =
    std::function<void(TUdpSocket& sender, TSocketErrorKind kind, int& errorCode)>;
// Called on the receive thread when a datagram is readable; peer is the socket's PeerInfo.
using TDataAvailableEvent = std::function<void(TUdpSocket& sender, TPeerInfo& peer)>;

constexpr int DefaultSocketBufSize = 8192;  // bytes, send and receive buffers

class TUdpSocket {
public:
  TUdpSocket();
  ~TUdpSocket();  // closes the socket when open
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;

  // Hooks: set while closed; called only when assigned.
  TSocketErrorEvent OnSocketError;
  TDataAvailableEvent OnDataAvailable;

  // Local UDP port (low 16 bits used) and local address (dotted IPv4; empty: GetLocalIP)
  // to bind at the next open.
  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }
  const std::string& BindAddress() const { return bindAddress_; }
  void SetBindAddress(const std::string& address) { bindAddress_ = address; }

  // Buffer sizes in bytes, applied at open. The setters act on the open socket at once
  // and keep the value only when the system took it ("setsockopt failed %d" otherwise).
  int SendBufSize() const { return sendBufSize_; }
  void SetSendBufSize(int size);
  int RecvBufSize() const { return recvBufSize_; }
  void SetRecvBufSize(int size);

  // Opens (binds, starts the receive thread) or closes; nothing when already so. Never
  // call it from this socket's own receive thread or data handler.
  bool Active() const { return active_.load(); }
  void SetActive(bool value);

  // The sender of the datagram last read (receive thread only).
  const TPeerInfo& PeerInfo() const { return peerInfo_; }
  // The socket's descriptor, -1 while closed.
  int Handle() const;

  // Reads one datagram of at most size bytes into buffer; length is the number of bytes
  // received (0 when none). False on would-block, or when OnSocketError cleared the code
  // of a failed receive; other failures raise "Ошибка <code>". A datagram longer than size
  // is consumed, nothing of it is reported, and it fails with 10040. Sets PeerInfo to the
  // sender, or to address and port when nothing was received.
  bool ReadPacket(void* buffer, int size, const std::string& address, int port, int& length);

  // Sends one datagram to address (dotted IPv4) and port. Raises "!" when address is not
  // dotted IPv4 (or is 255.255.255.255), also when closed. False when closed, on
  // would-block and on a failed send (offered to OnSocketError); never raises for those.
  bool SendBuffer(const void* buffer, int length, const std::string& address, int port);
  bool SendString(const std::string& text, const std::string& address, int port);

private:
  void Open();
  void Close();
  void FailOpen(int errnoValue);
  void SetBufferOption(int option, int size, int& stored);
  bool DataAvailableStep();

  mutable std::shared_mutex handleLock_;  // senders share it; closing takes it alone
  int handle_ = -1;
  int port_ = 0;
  std::string bindAddress_;
  int sendBufSize_ = DefaultSocketBufSize;
  int recvBufSize_ = DefaultSocketBufSize;
  TPeerInfo peerInfo_;
  std::atomic<bool> active_{false};
  std::atomic<bool> readDuringStep_{false};
  std::unique_ptr<TRecvThread> recvThread_;
};

}  // namespace vox
