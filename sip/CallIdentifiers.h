#pragma once
// Identifiers of a call: the tag of our side of a dialog and the Call-ID of an outgoing call.
// (Branches: NewBranch in sip/RegisterText.h.)
#include <string>

namespace vox {

// MD5 text of a random number 0..999 followed by the local time text: 32 hex digits.
std::string NewLocalTag();
// MD5 text of the local date text followed by the local time text: 32 hex digits and no
// host part. Calls made within the same second get the same one.
std::string NewCallID();

}  // namespace vox
