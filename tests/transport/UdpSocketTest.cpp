/*
 * Exercises TUdpSocket over loopback. A TEndpoint records each read its handler makes, so a test
 * sends from one socket and takes the other's reads from its TReadLog, in arrival order, with a
 * bounded wait. The OnSocketError hook sees each failed open or receive and may keep, clear or
 * replace the code, which decides whether and what the wrapper raises. TPortHolder occupies a port
 * so that a TUdpSocket's bind to it fails until Release.
 */
#include "transport/UdpSocket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

#include "SocketTestSupport.h"
#include "transport/LocalIP.h"
#include "transport/WinSockError.h"

namespace vox {
namespace {

using test::TEndpoint;
using test::TRead;
using test::WaitLimit;

// A plain socket on 127.0.0.1 without address reuse: it keeps its port from a
// TUdpSocket.
class TPortHolder {
public:
  // Port 0 in the zeroed address lets the kernel choose a free loopback port. If socket fails,
  // handle_ stays negative and Port() gives -1 through BoundPort.
  TPortHolder() {
    handle_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (handle_ >= 0) bind(handle_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  ~TPortHolder() { Release(); }
  int Port() const { return test::BoundPort(handle_); }
  // Closing hands the port over to a TUdpSocket. Setting handle_ to -1 makes a second Release, or
  // the destructor after one, do nothing.
  void Release() {
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
  }

private:
  int handle_ = -1;
};

// One call of OnSocketError: the operation that failed and the code as the hook received it.
struct THookCall {
  TSocketErrorKind kind;
  int code;
};

TEST(UdpSocket, SendsAndReceivesDatagramsWithTheirSender) {
  TEndpoint receiver;
  TEndpoint sender;
  const int receiverPort = receiver.Open();
  const int senderPort = sender.Open();
  ASSERT_GT(receiverPort, 0);
  ASSERT_NE(receiverPort, senderPort);

  // A SIP text, an empty datagram, binary bytes with embedded zeros (built with an explicit length
  // of 8 so the zeros stay), and one exactly the endpoint's default read size of 1024.
  const std::string payloads[] = {
      "REGISTER sip:127.0.0.1 SIP/2.0\r\n\r\n",
      "",  // a zero-length datagram is a successful read of length 0
      std::string("\x80\x08\0\x01\0\0\0\xA0", 8),
      std::string(1024, '\x7F'),
  };
  for (const std::string& payload : payloads) {
    ASSERT_TRUE(sender.socket.SendString(payload, "127.0.0.1", receiverPort));
    const auto read = receiver.log.Next();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->result);
    EXPECT_EQ(read->error, "");
    EXPECT_EQ(read->length, static_cast<int>(payload.size()));
    EXPECT_EQ(read->data, payload);
    // The peer is the sending socket's own bound address and port, not the destination.
    EXPECT_EQ(read->peer.Address, "127.0.0.1");
    EXPECT_EQ(read->peer.Port, senderPort);
  }

  // A burst: the handler is called once per datagram, in order, none lost or repeated.
  receiver.socket.SetRecvBufSize(1 << 20);
  // 200 short datagrams, each carrying its index, so a lost, repeated or reordered one shows as a
  // wrong number at that position.
  constexpr int burst = 200;
  for (int i = 0; i < burst; ++i) {
    const std::string text = std::to_string(i);
    ASSERT_TRUE(sender.socket.SendBuffer(text.data(), static_cast<int>(text.size()), "127.0.0.1",
                                         receiverPort));
  }
  for (int i = 0; i < burst; ++i) {
    const auto read = receiver.log.Next();
    ASSERT_TRUE(read.has_value()) << i;
    EXPECT_EQ(read->data, std::to_string(i));
  }
}

// Each case sends a datagram of sentSize, then a marker of exactly readSize bytes. For {1024,
// 1025}, the first read raises and the Receive hook sees WSAEMSGSIZE, then the next read is the
// whole 1024-byte marker. {0, 0} shows an empty datagram fits a zero-size buffer.
TEST(UdpSocket, ReadsADatagramOfTheBufferSizeWholeAndDropsALongerOne) {
  const struct {
    int readSize;
    int sentSize;
  } cases[] = {{1024, 1024}, {1024, 1025}, {1024, 65507}, {1, 1}, {1, 2}, {0, 0}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.readSize) + " / " + std::to_string(c.sentSize));
    TEndpoint receiver(c.readSize);
    std::vector<THookCall> hookCalls;  // written on the receive thread, read after a Next()
    std::mutex hookLock;
    receiver.socket.OnSocketError = [&](TUdpSocket&, TSocketErrorKind kind, int& code) {
      std::lock_guard<std::mutex> lock(hookLock);
      hookCalls.push_back({kind, code});  // the code is kept: the error is raised
    };
    TEndpoint sender;
    const int port = receiver.Open();
    sender.Open();
    // 256 KiB lets the 65507-byte datagram, the largest IPv4 UDP payload, and the marker both stay
    // queued until read.
    receiver.socket.SetRecvBufSize(1 << 18);

    const std::string payload(static_cast<size_t>(c.sentSize), 'x');
    const std::string marker(static_cast<size_t>(c.readSize), 'm');
    ASSERT_TRUE(sender.socket.SendString(payload, "127.0.0.1", port));
    ASSERT_TRUE(sender.socket.SendString(marker, "127.0.0.1", port));

    const auto first = receiver.log.Next();
    ASSERT_TRUE(first.has_value());
    // A datagram no longer than the buffer is read whole. A longer one makes ReadPacket raise with
    // length 0, and TEndpoint records the message before rethrowing to the wrapper.
    if (c.sentSize <= c.readSize) {
      EXPECT_TRUE(first->result);
      EXPECT_EQ(first->data, payload);
    } else {
      EXPECT_EQ(first->error, "Ошибка 10040");
      EXPECT_EQ(first->length, 0);
      std::lock_guard<std::mutex> lock(hookLock);
      ASSERT_EQ(hookCalls.size(), 1u);
      EXPECT_EQ(hookCalls[0].kind, TSocketErrorKind::Receive);
      EXPECT_EQ(hookCalls[0].code, WSAEMSGSIZE);
    }
    // The wrapper swallowed the error and the long datagram is gone, not read in pieces:
    // the next read is the marker, whole.
    const auto second = receiver.log.Next();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->result);
    EXPECT_EQ(second->data, marker);
  }
}

// 17 bytes against a 16-byte buffer force the oversize failure. The hook zeroes the code, so
// ReadPacket returns false instead of raising and TEndpoint records no error.
TEST(UdpSocket, AHookThatClearsTheCodeSilencesAFailedReceive) {
  TEndpoint receiver(16);
  std::atomic<int> hookCalls{0};
  receiver.socket.OnSocketError = [&](TUdpSocket&, TSocketErrorKind kind, int& code) {
    if (kind == TSocketErrorKind::Receive && code == WSAEMSGSIZE) ++hookCalls;
    code = 0;
  };
  TEndpoint sender;
  const int port = receiver.Open();
  sender.Open();
  ASSERT_TRUE(sender.socket.SendString(std::string(17, 'x'), "127.0.0.1", port));
  const auto read = receiver.log.Next();
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->result);
  EXPECT_EQ(read->error, "");
  EXPECT_EQ(read->length, 0);
  EXPECT_EQ(hookCalls.load(), 1);
}

// Every case opens on the port the holder keeps. Keeps passes WSAEADDRINUSE through; Clears
// suppresses the exception; Replaces sets 10013 and the message comes from that code instead.
// localhost and an address with a port appended fail as not assignable.
TEST(UdpSocket, AFailedOpenReportsTheErrorAndLeavesNothingOpen) {
  enum class THook { None, Keeps, Clears, Replaces };
  const struct {
    const char* bindAddress;
    THook hook;
    const char* message;  // empty: no exception
    int codeSeen;         // code handed to the hook
  } cases[] = {
      {"127.0.0.1", THook::None, "Socket error Address already in use", 0},
      {"127.0.0.1", THook::Keeps, "Socket error Address already in use", WSAEADDRINUSE},
      {"127.0.0.1", THook::Clears, "", WSAEADDRINUSE},
      {"127.0.0.1", THook::Replaces, "Socket error Permission denied", WSAEADDRINUSE},
      {"localhost", THook::Keeps, "Socket error Can't assign requested address", WSAEADDRNOTAVAIL},
      {"127.0.0.1:5060", THook::None, "Socket error Can't assign requested address", 0},
  };
  TPortHolder holder;
  const int port = holder.Port();
  ASSERT_GT(port, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bindAddress) + " " + std::to_string(static_cast<int>(c.hook)));
    TUdpSocket socket;
    socket.SetBindAddress(c.bindAddress);
    socket.SetPort(port);
    std::vector<THookCall> calls;
    if (c.hook != THook::None) {
      socket.OnSocketError = [&](TUdpSocket& sender, TSocketErrorKind kind, int& code) {
        EXPECT_EQ(&sender, &socket);
        calls.push_back({kind, code});
        if (c.hook == THook::Clears) code = 0;
        if (c.hook == THook::Replaces) code = 10013;
      };
    }
    // Counting descriptors around the failed open shows the socket was closed on the error path,
    // not only marked inactive.
    const int descriptors = test::CountDescriptors();
    std::string message;
    try {
      socket.SetActive(true);
    } catch (const TUDPException& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(socket.Active());
    EXPECT_EQ(socket.Handle(), -1);
    EXPECT_EQ(test::CountDescriptors(), descriptors);
    // With a hook there is exactly one call per failed open, tagged Open, and it sees the code
    // before its own change.
    if (c.hook != THook::None) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].kind, TSocketErrorKind::Open);
      EXPECT_EQ(calls[0].code, c.codeSeen);
    }
  }

  // Once the port is free the same socket opens.
  TEndpoint endpoint;
  endpoint.socket.SetPort(port);
  EXPECT_THROW(endpoint.socket.SetActive(true), TUDPException);
  holder.Release();
  EXPECT_EQ(endpoint.Open(port), port);
  EXPECT_TRUE(endpoint.socket.Active());
}

// Both sockets feed one shared log, so the check holds whichever of the two the kernel delivers
// to. The point is that the second bind to a taken port succeeds.
TEST(UdpSocket, TwoSocketsOpenOnOnePort) {
  test::TReadLog shared;
  TEndpoint first(1024, &shared);
  TEndpoint second(1024, &shared);
  TEndpoint sender;
  const int port = first.Open();
  ASSERT_NO_THROW(second.Open(port));
  EXPECT_TRUE(second.socket.Active());
  EXPECT_EQ(test::BoundPort(second.socket.Handle()), port);
  sender.Open();
  ASSERT_TRUE(sender.socket.SendString("to either", "127.0.0.1", port));
  const auto read = shared.Next();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->data, "to either");
}

// Only a dotted IPv4 destination is accepted. Names, the limited broadcast address, empty text, a
// fifth octet and a leading space all raise, whether or not the socket is open, and none of them
// reaches the hook.
TEST(UdpSocket, RefusesDestinationsThatAreNotDottedIPv4AndSendsNothingWhenClosed) {
  TEndpoint receiver;
  const int port = receiver.Open();
  TEndpoint sender;
  int hookCalls = 0;
  sender.socket.OnSocketError = [&](TUdpSocket&, TSocketErrorKind, int&) { ++hookCalls; };

  const char* refused[] = {"sip.example.com", "localhost", "255.255.255.255", "", "127.0.0.1.1",
                           " 127.0.0.1"};
  for (bool open : {false, true}) {
    sender.socket.SetActive(open);
    for (const char* address : refused) {
      SCOPED_TRACE(std::string(address) + (open ? " open" : " closed"));
      try {
        sender.socket.SendString("x", address, port);
        ADD_FAILURE() << "no exception";
      } catch (const TUDPException& error) {
        EXPECT_STREQ(error.what(), "!");
      }
    }
    // A closed socket does not raise for a valid destination; SendString just returns false.
    if (!open) {
      EXPECT_FALSE(sender.socket.SendString("closed", "127.0.0.1", port));
    }
  }
  EXPECT_EQ(hookCalls, 0);
  // What arrives first is the datagram sent while open: nothing left while closed.
  ASSERT_TRUE(sender.socket.SendString("open", "127.0.0.1", port));
  const auto read = receiver.log.Next();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->data, "open");
}

TEST(UdpSocket, BindsToTheAddressItsOwnerGives) {
  TEndpoint endpoint;
  endpoint.socket.SetBindAddress("127.0.0.2");
  const int port = endpoint.Open();
  EXPECT_EQ(test::BoundAddress(endpoint.socket.Handle()), "127.0.0.2");
  TEndpoint sender;
  const int senderPort = sender.Open();
  ASSERT_TRUE(sender.socket.SendString("to .2", "127.0.0.2", port));
  const auto read = endpoint.log.Next();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->data, "to .2");
  EXPECT_EQ(read->peer.Address, "127.0.0.1");
  EXPECT_EQ(read->peer.Port, senderPort);

  // Without an address of its owner the socket takes the host's address (checked where
  // that is a loopback address, as nothing here may use another one).
  const std::string hostAddress = GetLocalIP();
  if (hostAddress.rfind("127.", 0) == 0) {
    TUdpSocket socket;
    socket.SetActive(true);
    EXPECT_EQ(test::BoundAddress(socket.Handle()), hostAddress);
  }
}

// Asking for the current state changes nothing: closing a never-opened socket doesn't throw, and
// opening an open one keeps its handle.
TEST(UdpSocket, SetActiveToTheCurrentStateDoesNothing) {
  TEndpoint endpoint;
  EXPECT_NO_THROW(endpoint.socket.SetActive(false));
  EXPECT_FALSE(endpoint.socket.Active());
  endpoint.Open();
  const int handle = endpoint.socket.Handle();
  endpoint.socket.SetActive(true);
  EXPECT_EQ(endpoint.socket.Handle(), handle);
  endpoint.socket.SetActive(false);
  endpoint.socket.SetActive(false);
  EXPECT_EQ(endpoint.socket.Handle(), -1);
}

// Both buffer sizes start at 8192. A value equal to the stored one needs no socket.
TEST(UdpSocket, BufferSizesActOnTheOpenSocketOnly) {
  TUdpSocket socket;
  socket.SetBindAddress("127.0.0.1");
  EXPECT_EQ(socket.SendBufSize(), 8192);
  EXPECT_EQ(socket.RecvBufSize(), 8192);
  EXPECT_NO_THROW(socket.SetRecvBufSize(8192));  // the stored value: nothing to do
  // A different value on a closed socket raises, and the stored size keeps its old value.
  try {
    socket.SetRecvBufSize(16384);
    ADD_FAILURE() << "no exception on a closed socket";
  } catch (const TUDPException& error) {
    EXPECT_STREQ(error.what(), "setsockopt failed 10038");
  }
  EXPECT_EQ(socket.RecvBufSize(), 8192);

  socket.SetActive(true);
  const auto option = [&](int name) {
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(socket.Handle(), SOL_SOCKET, name, &value, &size);
    return value;
  };
  EXPECT_GE(option(SO_SNDBUF), 8192);  // Linux reports twice what was set
  EXPECT_GE(option(SO_RCVBUF), 8192);
  // On the open socket a new size is both stored and applied to the descriptor.
  socket.SetSendBufSize(65536);
  socket.SetRecvBufSize(65536);
  EXPECT_EQ(socket.SendBufSize(), 65536);
  EXPECT_EQ(socket.RecvBufSize(), 65536);
  EXPECT_GE(option(SO_RCVBUF), 65536);
}

// The handler reads twice per datagram. The second ReadPacket finds nothing queued, returns false
// with length 0, and leaves the handler's peer set to the address and port passed in. The handler
// throws after the first datagram, and the second one is still served.
TEST(UdpSocket, AWouldBlockReadGivesFalseAndTheCallersPeerAndAThrowingHandlerKeepsTheThread) {
  test::TReadLog log;
  TUdpSocket socket;
  socket.SetBindAddress("127.0.0.1");
  socket.OnDataAvailable = [&](TUdpSocket& sender, TPeerInfo& peer) {
    char buffer[64];
    TRead read;
    read.result = sender.ReadPacket(buffer, sizeof buffer, "127.0.0.1", 1234, read.length);
    read.data.assign(buffer, static_cast<size_t>(read.length));
    log.Add(read);
    TRead again;  // nothing more is queued
    again.result = sender.ReadPacket(buffer, sizeof buffer, "127.0.0.9", 4321, again.length);
    again.peer = peer;
    log.Add(again);
    if (read.data == "throw") throw std::runtime_error("handler failed");
  };
  socket.SetActive(true);
  const int port = test::BoundPort(socket.Handle());
  TEndpoint sender;
  sender.Open();

  for (const char* text : {"throw", "still served"}) {
    ASSERT_TRUE(sender.socket.SendString(text, "127.0.0.1", port));
    const auto read = log.Next();
    const auto again = log.Next();
    ASSERT_TRUE(read.has_value() && again.has_value());
    EXPECT_TRUE(read->result);
    EXPECT_EQ(read->data, text);
    EXPECT_FALSE(again->result);
    EXPECT_EQ(again->length, 0);
    EXPECT_EQ(again->peer.Address, "127.0.0.9");
    EXPECT_EQ(again->peer.Port, 4321);
  }
  socket.SetActive(false);
}

// Closing runs on another thread under RequireFinished, so a close that blocks on the waiting
// receive thread aborts the program instead of hanging the test.
TEST(UdpSocket, ClosingReturnsPromptlyWhileTheThreadWaits) {
  for (bool byDestructor : {false, true}) {
    SCOPED_TRACE(byDestructor ? "destructor" : "SetActive(false)");
    auto endpoint = std::make_unique<TEndpoint>();
    endpoint->Open();
    // One datagram through proves the thread has reached its wait at least once.
    TEndpoint sender;
    sender.Open();
    const int port = test::BoundPort(endpoint->socket.Handle());
    ASSERT_TRUE(sender.socket.SendString("ping", "127.0.0.1", port));
    ASSERT_TRUE(endpoint->log.Next().has_value());

    auto closing = std::async(std::launch::async, [&] {
      if (byDestructor) {
        endpoint.reset();
      } else {
        endpoint->socket.SetActive(false);
      }
    });
    test::RequireFinished(closing, "closing the socket");
    if (!byDestructor) {
      EXPECT_FALSE(endpoint->socket.Active());
    }
  }
}

// 300 open and close cycles; every 50th one also passes a datagram. Descriptors must match exactly
// afterwards. The thread count is polled because an ended thread may stay listed briefly.
TEST(UdpSocket, OpeningAndClosingManyTimesLeaksNoDescriptorOrThread) {
  TEndpoint endpoint;
  TEndpoint sender;
  sender.Open();
  endpoint.Open();  // first open: the sanitizers' own helpers start here
  endpoint.socket.SetActive(false);
  // The baseline comes after one full open and close, so threads started once per process are not
  // counted as leaks.
  const int descriptors = test::CountDescriptors();
  const int threads = test::CountThreads();

  for (int cycle = 0; cycle < 300; ++cycle) {
    const int port = endpoint.Open();
    if (cycle % 50 == 0) {  // each open is a working socket
      ASSERT_TRUE(sender.socket.SendString(std::to_string(cycle), "127.0.0.1", port));
      const auto read = endpoint.log.Next();
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->data, std::to_string(cycle));
    }
    endpoint.socket.SetActive(false);
  }
  EXPECT_EQ(test::CountDescriptors(), descriptors);
  EXPECT_TRUE(test::EventuallyTrue([&] { return test::CountThreads() == threads; }))
      << test::CountThreads() << " threads, " << threads << " before";
}

}  // namespace
}  // namespace vox
