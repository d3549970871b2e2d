#pragma once
// The MD5 digest (RFC 1321) of a text as 32 lower-case hexadecimal digits. Besides the
// digest credentials it makes Call-IDs, tags and branches.
#include <string>
#include <string_view>

namespace vox {

// Digest of exactly the bytes of text (one byte per character, no terminator), first
// digest byte first.
std::string MD5String(std::string_view text);

}  // namespace vox
