/*
 * Assembles the INVITE and BYE request texts by appending header lines in a fixed order, each
 * ending in CR LF, from the values the caller gathered in the field structs.
 */
#include "sip/CallMessages.h"

namespace vox {

std::string BuildInviteText(const TInviteFields& f) {
  std::string text;
  // Only a size hint: the fixed headers fit in about 640 bytes plus the credentials and the offer,
  // and a longer text still grows as needed.
  text.reserve(640 + f.Credentials.size() + f.Sdp.size());
  text += "INVITE sip:" + f.PhoneNumber + "@" + f.ServerIP + " SIP/2.0\r\n";
  text += "From: sip:" + f.UserName + "@" + f.ServerIP + ";tag=" + f.LocalTag + "\r\n";
  text += "To: sip:" + f.PhoneNumber + "@" + f.ServerIP + "\r\n";
  text += "Via: SIP/2.0/UDP " + f.LocalIP + ":" + f.LocalPort + ";branch=" + f.Branch + ";uas-addr=" + f.ServerIP +
          ";rport\r\n";
  text += "CSeq: " + std::to_string(f.CSeq) + " INVITE\r\n";
  text += "Call-ID: " + f.CallID + "\r\n";
  text += ContactLine(f.UserName, f.LocalIP, f.LocalPort);
  text += "Max-Forwards: " + f.MaxForwards + "\r\n";
  text += "Content-Type: application/sdp\r\n";
  // The credentials value carries its own CR LF, so an empty one adds no line at all.
  text += f.Credentials;
  // Counts the bytes of the offer that follows the empty line; a 300-byte SDP gives
  // "Content-Length: 300".
  text += "Content-Length: " + std::to_string(f.Sdp.size()) + "\r\n";
  text += "\r\n";
  text += f.Sdp;
  return text;
}

std::string BuildByeText(const TByeFields& f) {
  std::string text;
  text.reserve(512 + f.RouteLine.size());
  text += "BYE " + f.Target + " SIP/2.0\r\n";
  text += "Via: SIP/2.0/UDP " + f.LocalIP + ":" + f.LocalPort + ";rport;branch=" + f.Branch + "\r\n";
  text += "To: <sip:" + f.PhoneNumber + "@" + f.ServerIP + ">;tag=" + f.RemoteTag + "\r\n";
  text += "From: <sip:" + f.UserName + "@" + f.ServerIP + ">;tag=" + f.LocalTag + "\r\n";
  // Empty when the dialog has no route set, which leaves the BYE without a Route header.
  text += f.RouteLine;
  text += "Call-ID: " + f.CallID + "\r\n";
  text += "CSeq: " + std::to_string(f.CSeq) + " BYE\r\n";
  text += "Max-Forwards: " + f.MaxForwards + "\r\n";
  text += "Content-Length: 0\r\n";
  text += "\r\n";
  return text;
}

std::string ContactLine(const std::string& userName, const std::string& localIP, const std::string& localPort) {
  return "Contact: <sip:" + userName + "@" + localIP + ":" + localPort + ">\r\n";
}

}  // namespace vox
