// Dispatch of the messages that concern calls (signalling receive thread): INFO, BYE,
// CANCEL, and INVITE requests and responses.
#include "sip/CallReplies.h"
#include "sip/InfoReply.h"
#include "sip/SIPLine.h"
#include "sip/SIPParser.h"
#include "sip/SIPSession.h"

namespace vox {
namespace {

bool StartsWith(const std::string& text, const char* word) { return text.rfind(word, 0) == 0; }

// The audio port of a message's SDP; 0 without one.
int SdpAudioPort(const TSIPParser& parser) { return PortTextValue(parser.GetSdpAudioPort(), 0); }

}  // namespace

void TSIPSession::HandleInfo(const std::string& text, const TSIPParser& parser, TSIPLine* line) {
  if (line == nullptr) return;
  SendPacket(BuildInfoReply(text));
  if (parser.GetContentType().find("dtmf") != std::string::npos) line->ReceiveDigit(parser.GetSignal());
}

void TSIPSession::HandleBye(const std::string& text, const TSIPParser& parser, TSIPLine* line) {
  if (line == nullptr) return;
  line->SetActive(false);
  line->SetCallState(TSIPLine::Idle);
  if (StartsWith(text, "BYE")) {
    line->SendByeOk(parser);
    line->SetConnected(false);  // OnHangUp, after the reply
  } else {
    line->SendAck(parser);  // a response to our BYE
  }
}

void TSIPSession::HandleCancel(const std::string& text, const TSIPParser& parser, TSIPLine* line) {
  const bool request = StartsWith(text, "CANCEL");
  if (line != nullptr) {
    line->SetActive(false);
    line->SetCallState(TSIPLine::Idle);
  }
  if (request) {
    // The CANCEL is answered, then the INVITE it cancels ends with 487.
    SendCancelOk(text);
    SendRequestTerminated(text);
    if (line != nullptr) line->SetConnected(false);
  }
  if (OnCancel) OnCancel(this, parser.GetCallID());
}

void TSIPSession::HandleInvite(const std::string& text, const TSIPParser& parser, TSIPLine* line) {
  if (StartsWith(text, "INVITE")) {
    if (line != nullptr) {
      AnswerReInvite(text);  // within a call: the line's media stay as they are
    } else if (OnInvite) {
      SendRinging(text);
      OnInvite(this, parser.GetFriendlyName(), parser.GetCallID(), text);
    } else {
      RejectInvite(text);
    }
    return;
  }
  if (line == nullptr) return;  // a response for no line
  const std::string status = parser.GetStatusCode();

  // Step 1: the first challenge of a call is answered with credentials; a 403 is acknowledged.
  if ((status == "401" || status == "407") && line->AuthHeaderName().empty()) {
    const bool www = status == "401";
    const std::string nonce = www ? parser.GetWwwNonce() : parser.GetProxyNonce();
    line->SetNonce(nonce);
    line->SendAck(parser);
    line->SetChallenge(www ? "Authorization" : "Proxy-Authorization", nonce);
    line->SendInvite();
  } else if (status == "403" && parser.GetFromTag() == line->LocalTag()) {
    line->SetNonce(parser.GetProxyNonce());
    line->SendAck(parser);
  }

  // Step 2: final failures, the answer, and ringing.
  const char first = status.empty() ? '\0' : status[0];
  if ((first == '4' || first == '5' || first == '6') && status != "401" && status != "407") {
    if (line->Active()) line->SetActive(false);
    line->SetLastResponseCode(status);
  } else if (status == "200") {
    if (line->GetCallState() == TSIPLine::Idle) return;  // the call has ended meanwhile
    line->SetRemoteTag(parser.GetToTag());
    line->StoreRtpPort(SdpAudioPort(parser));  // "Rtp Port = 0" ends the handling here
    const std::string address = parser.GetSdpAddress();
    if (!address.empty()) line->SetRemoteRtpAddress(address);
    if (line->RemoteRtpPort() != 0) {
      line->SetActive(true);
      line->OpenMedia();
      line->SendAck(parser);
      // The far end's target and the route set (Record-Route reversed) for our BYE.
      line->SetDialogRoute(parser.GetContactUri(), parser.GetRouteLine());
    }
    line->SetLastResponseCode(status);
  } else if (status == "180" || status == "183") {
    line->SetLastResponseCode(status);
    line->StoreRtpPort(SdpAudioPort(parser));
    const std::string address = parser.GetSdpAddress();
    if (!address.empty()) line->SetRemoteRtpAddress(address);
    if (line->RemoteRtpPort() != 0) {
      line->SetActive(true);
      line->OpenMedia();
    }
  }
}

}  // namespace vox
