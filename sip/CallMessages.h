#pragma once
// The requests a line sends on its own: the INVITE with its SDP offer and the BYE. Pure
// functions of the values given; the line gathers the values and sends the text.
#include <cstdint>
#include <string>

namespace vox {

struct TInviteFields {
  std::string PhoneNumber;  // user part of the called party
  std::string ServerIP;
  std::string UserName;
  std::string LocalIP;
  std::string LocalPort;
  std::string LocalTag;
  std::string Branch;
  std::string CallID;
  int32_t CSeq = 0;
  std::string MaxForwards;
  std::string Credentials;  // the credentials header line with its CR LF, or empty
  std::string Sdp;          // the offer
};

// Request line, From (no brackets, our tag), To (no tag), Via with uas-addr and rport, CSeq,
// Call-ID, Contact, Max-Forwards, Content-Type, the credentials line, Content-Length, the
// empty line and the offer.
std::string BuildInviteText(const TInviteFields& fields);

struct TByeFields {
  std::string Target;  // Request-URI: the far end's Contact URI, else our fallback target
  std::string LocalIP;
  std::string LocalPort;
  std::string Branch;
  std::string PhoneNumber;  // the far end's user part
  std::string ServerIP;
  std::string RemoteTag;
  std::string UserName;
  std::string LocalTag;
  std::string RouteLine;  // "Route: ...\r\n" of the dialog's route set, or empty
  std::string CallID;
  int32_t CSeq = 0;
  std::string MaxForwards;
};

// Request line, Via (rport before branch), To with the far end's tag, From with ours, the
// Route line, Call-ID, CSeq, Max-Forwards, "Content-Length: 0" and the empty line.
std::string BuildByeText(const TByeFields& fields);

// "Contact: <sip:USER@IP:PORT>\r\n": where the far end sends its requests of the dialog.
std::string ContactLine(const std::string& userName, const std::string& localIP, const std::string& localPort);

}  // namespace vox
