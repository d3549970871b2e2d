/*
 * Checks the host-address helpers. GetLocalIP gives a dotted IPv4 address and FirstIPv4Address
 * resolves localhost to 127.0.0.1. GetRouteLocalIP gives the source address towards a dotted IPv4
 * server, also for a port the test never opened, and an empty string for names or malformed text.
 */
#include "transport/LocalIP.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "SocketTestSupport.h"
#include "transport/RouteLocalIP.h"

namespace vox {
namespace {

bool IsDottedIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

TEST(LocalIP, IsADottedIPv4AddressOfThisHost) {
  const std::string address = GetLocalIP();
  EXPECT_TRUE(IsDottedIPv4(address)) << address;
  EXPECT_EQ(FirstIPv4Address("localhost"), "127.0.0.1");
}

TEST(RouteLocalIP, IsTheSourceAddressTowardsTheServerOrEmpty) {
  test::TEndpoint server;
  const int port = server.Open();
  EXPECT_EQ(GetRouteLocalIP("127.0.0.1", port), "127.0.0.1");
  // 5060 is not opened by the test, so the route is found without anything having to answer.
  EXPECT_EQ(GetRouteLocalIP("127.0.0.1", 5060), "127.0.0.1");

  const char* notAddresses[] = {"", "localhost", "127.0.0.1.5", "sip.example.com"};
  for (const char* text : notAddresses) EXPECT_EQ(GetRouteLocalIP(text, 5060), "") << text;

  // Finding the route sends nothing: the server's first datagram is the one sent after.
  test::TEndpoint client;
  client.Open();
  ASSERT_TRUE(client.socket.SendString("after", "127.0.0.1", port));
  const auto read = server.log.Next();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->data, "after");
}

}  // namespace
}  // namespace vox
