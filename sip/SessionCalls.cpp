// The session's operations on incoming calls: accepting and declining an INVITE, and the
// replies that dispatch sends for received requests.
#include "platform/Exception.h"
#include "sip/CallIdentifiers.h"
#include "sip/CallMessages.h"
#include "sip/CallReplies.h"
#include "sip/SIPLine.h"
#include "sip/SIPParser.h"
#include "sip/SIPSession.h"

namespace vox {

// Taking dispatchLock_ and releasing it at once blocks until whoever holds that lock lets go, and
// changes no state.
void TSIPSession::WaitForDispatch() { std::lock_guard wait(dispatchLock_); }

void TSIPSession::AnswerCall(TSIPLine* line, const std::string& invite) {
  // Throws before anything is parsed or sent, so a line that is already in a call is never given a
  // second one.
  if (line->Connected()) throw Exception("Line is connected to another call");
  const TSIPParser parser(invite);
  // AcceptInvite is called before the 200 OK is built, so LocalTag() and SdpAnswer() are read
  // after the line has taken in this INVITE.
  line->AcceptInvite(parser);
  SendPacket(BuildAnswerText(parser, line->LocalTag(), ContactLine(UserName(), LocalIP(), LocalPort()),
                             line->SdpAnswer()));
}

void TSIPSession::DeclineCall(const std::string& invite) {
  // No line holds this dialog, so the refusal carries a fresh tag from NewLocalTag() rather than a
  // line's tag.
  SendPacket(BuildInviteRefusalText(TSIPParser(invite), "603 Decline", NewLocalTag()));
}

void TSIPSession::SendRinging(const std::string& invite) { SendPacket(BuildRingingText(TSIPParser(invite))); }

void TSIPSession::RejectInvite(const std::string& invite) {
  SendPacket(BuildInviteRefusalText(TSIPParser(invite), "480 Temporarily Unavailable", NewLocalTag()));
}

void TSIPSession::AnswerReInvite(const std::string& invite) {
  TSIPLine* line = FindLine(invite);
  // A re-INVITE whose tags match no line gets no reply at all. FindLine also returns null for
  // REGISTER text.
  if (line == nullptr) return;
  SendPacket(BuildReInviteAnswerText(TSIPParser(invite), ContactLine(UserName(), LocalIP(), LocalPort()),
                                     line->SdpAnswer()));
}

void TSIPSession::SendCancelOk(const std::string& cancel) { SendPacket(BuildCancelOkText(TSIPParser(cancel))); }

void TSIPSession::SendRequestTerminated(const std::string& cancel) {
  SendPacket(BuildRequestTerminatedText(TSIPParser(cancel), NewLocalTag()));
}

}  // namespace vox
