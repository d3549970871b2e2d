/*
 * Builds the SDP offer and answer text for a line by plain string concatenation. SessionLines
 * gives the v, o, c and t lines, with the session number used as both the o= id and version.
 * MediaLines gives the audio m= line and its attributes. The offer puts an a=local line between
 * the two parts, and the answer leaves it out.
 */
#include "sip/Sdp.h"

namespace vox {
namespace {

std::string SessionLines(const TSdpValues& v) {
  return "v=0\r\no=- " + v.SessionNumber + " " + v.SessionNumber + " IN IP4 " + v.LocalIP + "\r\n" +
         "c=IN IP4 " + v.LocalIP + "\r\n" + "t=0 0\r\n";
}

std::string MediaLines(const TSdpValues& v) {
  return "m=audio " + std::to_string(v.RtpPort) + " RTP/AVP 101 8\r\n" +
         "a=rtpmap:101 telephone-event/8000\r\n"
         "a=fmtp:101 0-15\r\n"
         "a=rtpmap:8 PCMA/8000\r\n"
         "a=sendrecv\r\n";
}

}  // namespace

std::string BuildSdpOffer(const TSdpValues& values) {
  return SessionLines(values) + "a=local:" + values.LocalIP + " " + std::to_string(values.RtpPort) + "\r\n" +
         MediaLines(values);
}

std::string BuildSdpAnswer(const TSdpValues& values) { return SessionLines(values) + MediaLines(values); }

// Half the tick count plus random. For example, random 1000 and tickCount 4001 give 1000 + 2000 =
// "3000", because the integer division drops the odd millisecond.
std::string SdpSessionNumber(uint32_t random, uint32_t tickCount) {
  return std::to_string(static_cast<uint32_t>(random + tickCount / 2));
}

}  // namespace vox
