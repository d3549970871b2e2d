#pragma once
// The 200 OK reply to a received INFO request, built from the request's own header lines.
#include <string>

namespace vox {

// Status line, the request's Via lines, To line (as received, no tag added), From line,
// the Route line made from its Record-Route lines (when there are any), Call-ID, CSeq with
// the request's number and INFO, "Content-Length: 0" and the empty line; no Contact, no body.
std::string BuildInfoReply(const std::string& request);

}  // namespace vox
