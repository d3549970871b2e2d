#pragma once
// The address the sockets bind to when their owner names none.
#include <string>

namespace vox {

constexpr const char* LoopbackIP = "127.0.0.1";

// The first IPv4 address of the local host name, as dotted text; "127.0.0.1" when the
// host name has no IPv4 address or cannot be resolved.
std::string GetLocalIP();

// The first IPv4 address of a host name, as dotted text; empty when there is none.
std::string FirstIPv4Address(const std::string& hostName);

}  // namespace vox
