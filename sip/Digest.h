#pragma once
// RFC 2617 digest credentials: the response hash and the one credentials header line that
// REGISTER and INVITE requests carry. Pure functions; safe on any thread.
#include <string>
#include <string_view>

namespace vox {

// The response for a digest uri: MD5 of HA1 ":" nonce ":" HA2 without qop, or of
// HA1 ":" nonce ":00000001:" cnonce ":" qop ":" HA2 with it, where HA1 is the MD5 of
// user ":" realm ":" password and HA2 the MD5 of method ":" uri. 32 lower-case hex digits.
std::string DigestResponseForUri(std::string_view method, std::string_view uri, std::string_view userName,
                                 std::string_view realm, std::string_view password, std::string_view qop,
                                 std::string_view nonce, std::string_view cnonce);

// The response with the digest uri "sip:" + host, the uri of every request we send.
std::string DigestResponse(std::string_view method, std::string_view host, std::string_view userName,
                           std::string_view realm, std::string_view password, std::string_view qop,
                           std::string_view nonce, std::string_view cnonce);

// What the credentials line says when the challenge had no qop: an empty opaque
// (REGISTER with credentials, INVITE) or nothing (un-REGISTER).
enum class TNoQopPart { EmptyOpaque, Nothing };

// The qop part of the credentials line. With a qop: the qop, the opaque as cnonce, the
// nonce count 00000001 and the opaque again; without one: as noQop says.
std::string DigestQopPart(std::string_view qop, std::string_view opaque, TNoQopPart noQop);

// The credentials header line, ending in "\r\n":
// HEADER: Digest username="U",realm="R",nonce="N",uri="sip:S",response="X"QOPPART,algorithm=MD5
std::string BuildCredentialsLine(std::string_view headerName, std::string_view userName, std::string_view realm,
                                 std::string_view nonce, std::string_view serverIP, std::string_view response,
                                 std::string_view qopPart);

}  // namespace vox
