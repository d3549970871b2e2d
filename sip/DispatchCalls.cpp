// Dispatch of the messages that concern calls (signalling receive thread). These messages
// are logged through OnSIPPacket like every other; acting on them comes with the line.
#include "platform/Log.h"
#include "sip/SIPParser.h"
#include "sip/SIPSession.h"

namespace vox {
namespace {

void LogUnhandled(const char* method, const TSIPParser& parser, const TSIPLine* line) {
  LogLine(std::string("SIP session: ") + method + " message of call " + parser.GetCallID() +
          (line ? " (line found)" : " (no line)") + " is not acted on");
}

}  // namespace

void TSIPSession::HandleInfo(const std::string&, const TSIPParser& parser, TSIPLine* line) {
  LogUnhandled("INFO", parser, line);
}

void TSIPSession::HandleBye(const std::string&, const TSIPParser& parser, TSIPLine* line) {
  LogUnhandled("BYE", parser, line);
}

void TSIPSession::HandleCancel(const std::string&, const TSIPParser& parser, TSIPLine* line) {
  LogUnhandled("CANCEL", parser, line);
}

void TSIPSession::HandleInvite(const std::string&, const TSIPParser& parser, TSIPLine* line) {
  LogUnhandled("INVITE", parser, line);
}

}  // namespace vox
