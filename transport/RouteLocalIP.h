#pragma once
// Which local address the system would use to reach a server: the address to announce in
// SIP and SDP so that replies come back to the socket that sent the request.
#include <string>

namespace vox {

// The local IPv4 address of the route to serverIP (dotted IPv4) and serverPort, as dotted
// text; empty when serverIP is not dotted IPv4 or there is no route. Nothing is sent.
std::string GetRouteLocalIP(const std::string& serverIP, int serverPort);

}  // namespace vox
