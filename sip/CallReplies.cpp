/*
 * Builds replies and ACKs by copying header lines from a parsed message and adding a start line, a
 * CSeq line with the given method and a body length. The helpers each yield one piece ending in CR
 * LF, and the public builders join them in the order each reply needs. Record-Route lines are
 * scanned line by line through the parser, either copied whole or split into entries for a single
 * Route line.
 */
#include "sip/CallReplies.h"

#include <string_view>

namespace vox {
namespace {

constexpr std::string_view RecordRouteHeader = "Record-Route:";

// Bytes are compared as unsigned, so every control byte, space, tab, CR and LF is dropped from
// both ends while bytes of 128 and above stay.
std::string_view Trimmed(std::string_view v) {
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= ' ') v.remove_prefix(1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= ' ') v.remove_suffix(1);
  return v;
}

// Case-sensitive match of the first 13 characters; a shorter line yields a shorter substring and
// so never matches.
bool IsRecordRoute(std::string_view line) { return line.substr(0, RecordRouteHeader.size()) == RecordRouteHeader; }

// Via lines, To line, From line and Route line of the message.
std::string CopiedHeaders(const TSIPParser& m) {
  return m.GetViaLines() + m.GetToLine() + m.GetFromLine() + m.GetRouteLine();
}

std::string CallIDLine(const TSIPParser& m) { return "Call-ID: " + m.GetCallID() + "\r\n"; }

std::string CSeqLine(const TSIPParser& m, const char* method) {
  // Keeps the message's CSeq number and puts the given method after it, so the ACK for an INVITE's
  // 200 reuses the INVITE's number.
  return "CSeq: " + m.GetCSeqNumber() + " " + method + "\r\n";
}

constexpr const char* NoBody = "Content-Length: 0\r\n\r\n";

std::string AckFor(const std::string& uri, const TSIPParser& m) {
  return "ACK " + uri + " SIP/2.0\r\n" + CopiedHeaders(m) + CallIDLine(m) + CSeqLine(m, "ACK") + NoBody;
}

std::string OkFor(const TSIPParser& m, const char* method) {
  return "SIP/2.0 200 OK\r\n" + CopiedHeaders(m) + CSeqLine(m, method) + CallIDLine(m) + NoBody;
}

// The To line with ";tag=" and tag put before its line end.
std::string TaggedToLine(const TSIPParser& m, const std::string& tag) {
  std::string to = m.GetToLine();
  // The To line ends in CR LF, so the tag goes two bytes before the end: "To: <sip:a@b>\r\n"
  // becomes "To: <sip:a@b>;tag=T\r\n".
  if (to.size() >= 2) to.insert(to.size() - 2, ";tag=" + tag);  // empty without a To line
  return to;
}

std::string WithSdp(const std::string& sdp) {
  return "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

}  // namespace

std::string BuildAckText(const TSIPParser& response, const std::string& fallbackUri) {
  std::string uri = response.GetContactUri();
  // A response without a Contact URI is acknowledged at the fallback target instead.
  if (uri.empty()) uri = fallbackUri;
  return AckFor(uri, response);
}

std::string BuildByeOkText(const TSIPParser& request) { return OkFor(request, "BYE"); }

std::string BuildCancelOkText(const TSIPParser& request) { return OkFor(request, "CANCEL"); }

std::string BuildRequestTerminatedText(const TSIPParser& cancel, const std::string& tag) {
  return BuildInviteRefusalText(cancel, "487 Request Terminated", tag);
}

std::string BuildRingingText(const TSIPParser& invite) {
  return "SIP/2.0 180 Ringing\r\n" + CopiedHeaders(invite) + CallIDLine(invite) + CSeqLine(invite, "INVITE") + NoBody;
}

std::string BuildInviteRefusalText(const TSIPParser& invite, const std::string& status, const std::string& tag) {
  return "SIP/2.0 " + status + "\r\n" + invite.GetViaLines() + TaggedToLine(invite, tag) + invite.GetFromLine() +
         CallIDLine(invite) + CSeqLine(invite, "INVITE") + NoBody;
}

std::string BuildAnswerText(const TSIPParser& invite, const std::string& localTag, const std::string& contactLine,
                            const std::string& sdp) {
  // Unlike the other replies, To is built from the INVITE's Contact URI rather than copied, and
  // WithSdp counts the answer's bytes for Content-Length.
  return "SIP/2.0 200 OK\r\n" + invite.GetViaLines() + "To: " + invite.GetContactUri() + ";tag=" + localTag +
         "\r\n" + invite.GetFromLine() + invite.GetRouteLine() + RecordRouteLines(invite) + contactLine +
         CallIDLine(invite) + CSeqLine(invite, "INVITE") + WithSdp(sdp);
}

std::string BuildReInviteAnswerText(const TSIPParser& invite, const std::string& contactLine,
                                    const std::string& sdp) {
  return "SIP/2.0 200 OK\r\n" + CopiedHeaders(invite) + RecordRouteLines(invite) + contactLine +
         CallIDLine(invite) + CSeqLine(invite, "INVITE") + WithSdp(sdp);
}

std::string RecordRouteLines(const TSIPParser& message) {
  std::string lines;
  for (size_t i = 0; i < message.LineCount(); ++i) {
    const std::string_view line = message.Line(i);
    if (IsRecordRoute(line)) lines.append(line).append("\r\n");
  }
  return lines;
}

std::string RouteLineInReceivedOrder(const TSIPParser& message) {
  std::string route;
  for (size_t i = 0; i < message.LineCount(); ++i) {
    const std::string_view line = message.Line(i);
    if (!IsRecordRoute(line)) continue;
    // A line may hold several entries separated by commas.
    std::string_view rest = line.substr(RecordRouteHeader.size());
    for (;;) {
      // find returns npos on the last entry, and substr(0, npos) then takes the rest of the line.
      const size_t comma = rest.find(',');
      const std::string_view entry = Trimmed(rest.substr(0, comma));
      // Empty entries, as from a trailing comma, are skipped; "Record-Route: <sip:a>, <sip:b>"
      // gives "Route: <sip:a>,<sip:b>", and entries of later lines are appended with commas in
      // message order.
      if (!entry.empty()) route.append(route.empty() ? "Route: " : ",").append(entry);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // CR LF is added only when an entry was found, so a message without Record-Route yields an empty
  // string and adds no line.
  if (!route.empty()) route += "\r\n";
  return route;
}

}  // namespace vox
