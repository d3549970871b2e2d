#pragma once
// The texts built from a received message: ACKs, replies to BYE, CANCEL and INVITE, and the
// answers that carry our SDP. Every piece is copied from that message (Via lines, To, From,
// Call-ID, CSeq number, the Route line made from its Record-Route lines) apart from the
// values given. Pure functions.
#include <string>

#include "sip/SIPParser.h"

namespace vox {

// ACK for a response to our INVITE or BYE: to the response's Contact URI, else fallbackUri.
std::string BuildAckText(const TSIPParser& response, const std::string& fallbackUri);
// 200 OK for a received BYE.
std::string BuildByeOkText(const TSIPParser& request);
// The 200 OK for a received CANCEL, and the 487 that then ends the cancelled INVITE (a
// CANCEL carries the INVITE's Via, From, To, Call-ID and CSeq number), its To tagged with tag.
std::string BuildCancelOkText(const TSIPParser& request);
std::string BuildRequestTerminatedText(const TSIPParser& cancel, const std::string& tag);
// 180 Ringing for a new INVITE; its To line as received, without a tag.
std::string BuildRingingText(const TSIPParser& invite);
// A final refusal of a new INVITE ("603 Decline", "480 Temporarily Unavailable"): laid out
// like the 180, with the To line tagged with tag.
std::string BuildInviteRefusalText(const TSIPParser& invite, const std::string& status, const std::string& tag);

// The 200 OK that accepts a new INVITE: To is the caller's Contact URI tagged with localTag;
// then the INVITE's From, Route and Record-Route lines, our Contact line and the SDP answer.
std::string BuildAnswerText(const TSIPParser& invite, const std::string& localTag, const std::string& contactLine,
                            const std::string& sdp);
// The 200 OK for an INVITE within a call: the To line as received, otherwise as above.
std::string BuildReInviteAnswerText(const TSIPParser& invite, const std::string& contactLine,
                                    const std::string& sdp);

// Every Record-Route line of the message as received, each with CR LF, in message order.
std::string RecordRouteLines(const TSIPParser& message);
// "Route: " with the Record-Route entries in the order received, and CR LF; empty without
// any. The route set of the side that answered the INVITE.
std::string RouteLineInReceivedOrder(const TSIPParser& message);

}  // namespace vox
