#pragma once
// The SDP bodies a line sends: the offer of its INVITE and the answer of its 200 OK. One audio
// stream, A-law (payload type 8) and telephone events (payload type 101), always sendrecv.
// Pure functions of the values given.
#include <cstdint>
#include <string>

namespace vox {

struct TSdpValues {
  std::string SessionNumber;  // decimal text; session id and version of the o= line
  std::string LocalIP;        // the o= and c= address, and the a=local address
  int RtpPort = 0;            // the local RTP port of the m= line
};

// v, o, c, t, a=local, m, the rtpmap/fmtp lines and a=sendrecv; every line ends in CR LF.
std::string BuildSdpOffer(const TSdpValues& values);
// The offer without its a=local line.
std::string BuildSdpAnswer(const TSdpValues& values);

// A line's SDP session number: random (0..4999) plus half the millisecond tick count, summed
// as an unsigned 32-bit number, in decimal.
std::string SdpSessionNumber(uint32_t random, uint32_t tickCount);

}  // namespace vox
