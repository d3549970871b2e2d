/*
 * Computes RFC 2617 digest responses by joining pieces with colons and hashing them with
 * MD5String, and formats the credentials line that carries them. DigestResponse builds the "sip:"
 * uri and hands it to DigestResponseForUri; the caller then passes the result and DigestQopPart's
 * text to BuildCredentialsLine.
 */
#include "sip/Digest.h"

#include <initializer_list>

#include "sip/MD5String.h"

namespace vox {

namespace {

// The nonce count: every response is sent as the first use of its nonce.
constexpr std::string_view kNonceCount = "00000001";

// Sums the sizes first so the text is allocated once; the views point into the caller's strings
// and literals, which live until the full expression ends.
std::string Joined(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

}  // namespace

std::string DigestResponseForUri(std::string_view method, std::string_view uri, std::string_view userName,
                                 std::string_view realm, std::string_view password, std::string_view qop,
                                 std::string_view nonce, std::string_view cnonce) {
  const std::string ha1 = MD5String(Joined({userName, ":", realm, ":", password}));
  const std::string ha2 = MD5String(Joined({method, ":", uri}));
  // An empty qop selects the older form, which hashes neither the nonce count nor the cnonce.
  if (qop.empty()) return MD5String(Joined({ha1, ":", nonce, ":", ha2}));
  return MD5String(Joined({ha1, ":", nonce, ":", kNonceCount, ":", cnonce, ":", qop, ":", ha2}));
}

std::string DigestResponse(std::string_view method, std::string_view host, std::string_view userName,
                           std::string_view realm, std::string_view password, std::string_view qop,
                           std::string_view nonce, std::string_view cnonce) {
  const std::string uri = Joined({"sip:", host});
  return DigestResponseForUri(method, uri, userName, realm, password, qop, nonce, cnonce);
}

std::string DigestQopPart(std::string_view qop, std::string_view opaque, TNoQopPart noQop) {
  if (qop.empty()) return noQop == TNoQopPart::EmptyOpaque ? ",opaque=\"\"" : "";
  // The opaque is sent as the cnonce, so the response must have been hashed with that same opaque
  // as cnonce for the server's check to agree.
  return Joined({",qop=\"", qop, "\",cnonce=\"", opaque, "\",nc=", kNonceCount, ",opaque=\"", opaque, "\""});
}

std::string BuildCredentialsLine(std::string_view headerName, std::string_view userName, std::string_view realm,
                                 std::string_view nonce, std::string_view serverIP, std::string_view response,
                                 std::string_view qopPart) {
  // The uri here is always "sip:" plus serverIP, so it matches the hashed uri only when
  // DigestResponse was given that same address as host.
  return Joined({headerName, ": Digest username=\"", userName, "\",realm=\"", realm, "\",nonce=\"", nonce,
                 "\",uri=\"sip:", serverIP, "\"", ",response=\"", response, "\"", qopPart, ",algorithm=MD5",
                 "\r\n"});
}

}  // namespace vox
