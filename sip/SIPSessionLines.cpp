// The session's steps that act on its lines: finding the line of a received message,
// ending the calls of active lines at Unregister and at destruction, and forgetting a
// destroyed line.
//
// They use these members of TSIPLine (sip/SIPLine.h): LocalTag() and RemoteTag() (texts,
// safe to read from the signalling receive thread), Active(), SendBye(), SetCallState()
// with the idle state, and its TComponent base. Until the line type exists no line can be
// attached, so there is nothing for these steps to do.
#include <algorithm>
#include <mutex>

#include "sip/SIPParser.h"
#include "sip/SIPSession.h"

#if __has_include("sip/SIPLine.h")
#include "sip/SIPLine.h"
#define VOXBENCH_HAVE_SIP_LINE 1
#endif

namespace vox {

TSIPLine* TSIPSession::FindLine(const std::string& text) const {
  if (text.compare(0, 8, "REGISTER") == 0) return nullptr;
#ifdef VOXBENCH_HAVE_SIP_LINE
  const TSIPParser parser(text);
  const std::string toTag = parser.GetToTag();
  const std::string fromTag = parser.GetFromTag();
  const auto same = [](const std::string& lineTag, const std::string& messageTag) {
    return !lineTag.empty() && lineTag == messageTag;
  };
  std::lock_guard lock(sessionLock_);
  for (TSIPLine* line : lines_) {
    const std::string localTag = line->LocalTag();
    const std::string remoteTag = line->RemoteTag();
    if (same(remoteTag, toTag) || same(localTag, toTag) || same(remoteTag, fromTag) || same(localTag, fromTag)) {
      return line;
    }
  }
#endif
  return nullptr;
}

void TSIPSession::EndCallsForUnregister() {
#ifdef VOXBENCH_HAVE_SIP_LINE
  // A copy: SendBye may raise the line's OnHangUp, and no handler runs under SessionLock.
  // Lines are attached and destroyed on this thread only.
  std::vector<TSIPLine*> lines;
  {
    std::lock_guard lock(sessionLock_);
    lines = lines_;
  }
  for (TSIPLine* line : lines) {
    if (line->Active()) {
      line->SendBye();
      line->SetCallState(TSIPLine::Idle);
    }
  }
#endif
}

void TSIPSession::DetachLinesForDestruction() {
#ifdef VOXBENCH_HAVE_SIP_LINE
  for (;;) {
    TSIPLine* line;
    {
      std::lock_guard lock(sessionLock_);
      if (lines_.empty()) return;
      line = lines_.front();
    }
    try {
      if (line->Active()) line->SendBye();
    } catch (...) {
      // the session goes away all the same
    }
    RemoveLine(line);
    line->ForgetSession(this);  // the line's threads stop using this session before it goes
  }
#endif
}

void TSIPSession::ForgetLine(TComponent* component) {
#ifdef VOXBENCH_HAVE_SIP_LINE
  std::lock_guard lock(sessionLock_);
  const auto it = std::find_if(lines_.begin(), lines_.end(),
                               [component](TSIPLine* line) { return static_cast<TComponent*>(line) == component; });
  if (it != lines_.end()) lines_.erase(it);
#else
  (void)component;
#endif
}

}  // namespace vox
