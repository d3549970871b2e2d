/*
 * Answers an INFO request with 200 OK by copying its header lines out of a TSIPParser.
 */
#include "sip/InfoReply.h"

#include "sip/SIPParser.h"

namespace vox {

std::string BuildInfoReply(const std::string& request) {
  const TSIPParser parser(request);
  std::string reply = "SIP/2.0 200 OK\r\n";
  reply += parser.GetViaLines();
  reply += parser.GetToLine();
  reply += parser.GetFromLine();
  reply += parser.GetRouteLine();
  reply += "Call-ID: " + parser.GetCallID() + "\r\n";
  // Only the number comes from the request; the method is fixed.
  reply += "CSeq: " + parser.GetCSeqNumber() + " INFO\r\n";
  reply += "Content-Length: 0\r\n";
  reply += "\r\n";
  return reply;
}

}  // namespace vox
