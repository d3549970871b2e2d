/*
 * Splits one SIP message text into line spans once, in the constructor, and answers each getter by
 * scanning those spans for a header literal and slicing its value out of the matching line. Each
 * span stores the line's first (up to 8) bytes as one word. THeaderLiteral builds the same kind of
 * word and a mask at compile time, so Matches mostly needs one masked comparison. NextLowByte
 * finds line ends eight bytes at a time. text_ and lines_ are fixed after construction. A getter
 * that finds no line slices an empty view and returns empty text.
 */
#include "sip/SIPParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vox {

namespace {

// Value limits, in characters.
constexpr size_t kValueLimit = 100;
constexpr size_t kExpiresLimit = 20;
constexpr size_t kSdpAddressLimit = 20;
constexpr size_t kPortDigitLimit = 11;

constexpr std::string_view::size_type npos = std::string_view::npos;

// The cast keeps bytes 128 to 255 from reading as negative and being trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// Removes leading and trailing characters of code 0 to 32.
std::string_view Trim(std::string_view v) {
  size_t first = 0;
  size_t last = v.size();
  while (first < last && IsTrimmed(v[first])) ++first;
  while (last > first && IsTrimmed(v[last - 1])) --last;
  return v.substr(first, last - first);
}

// At most count characters from the 0-based index; empty when the index is past the end.
std::string_view Sub(std::string_view v, size_t index, size_t count = npos) {
  // The index check is needed because substr throws when the index is past the size. Example:
  // Sub("Expires:", 8, 20) is empty.
  return index >= v.size() ? std::string_view() : v.substr(index, count);
}

// At most count characters following the first occurrence of needle; false without one.
bool After(std::string_view v, std::string_view needle, size_t count, std::string_view& out) {
  const size_t at = v.find(needle);
  if (at == npos) return false;
  // A needle at the very end of v gives an empty out and still true.
  out = Sub(v, at + needle.size(), count);
  return true;
}

// The characters before the first occurrence of c, trimmed; false without one.
bool Before(std::string_view v, char c, std::string_view& out) {
  const size_t at = v.find(c);
  if (at == npos) return false;
  out = Trim(v.substr(0, at));
  return true;
}

constexpr size_t kPrefixBytes = 8;

// kPrefixMask[n] keeps the first n bytes of a word loaded from memory.
constexpr std::array<uint64_t, kPrefixBytes + 1> kPrefixMask = [] {
  std::array<uint64_t, kPrefixBytes + 1> masks{};
  for (size_t n = 0; n <= kPrefixBytes; ++n) {
    std::array<unsigned char, kPrefixBytes> bytes{};
    for (size_t i = 0; i < n; ++i) bytes[i] = 0xFF;
    masks[n] = std::bit_cast<uint64_t>(bytes);
  }
  return masks;
}();

// The first byte below 14 (NUL, LF, CR and the other low control codes) at or after from,
// or size. Eight bytes at a time: a byte b is flagged when b - 14 borrows and b < 128; no
// borrow enters a byte while every byte before it is 14 or more, so the lowest flag is exact.
size_t NextLowByte(const char* data, size_t size, size_t from) {
  size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    while (i + 8 <= size) {
      uint64_t w;
      std::memcpy(&w, data + i, 8);
      // Example: CR (0x0D) minus 14 borrows to 0xFF, and ~w keeps its high bit, so it is flagged.
      // 0x90 gives 0x82, but ~w clears that high bit, so it is not. countr_zero / 8 turns the
      // lowest flag into a byte index only on little endian.
      const uint64_t flags = (w - kOnes * 14) & ~w & kHighs;
      if (flags != 0) return i + static_cast<size_t>(std::countr_zero(flags)) / 8;
      i += 8;
    }
  }
  while (i < size && static_cast<unsigned char>(data[i]) >= 14) ++i;
  return i;
}

}  // namespace

// constexpr, so the literals below carry a prefix and mask laid out exactly as the constructor's
// memcpy lays out a line's prefix.
struct THeaderLiteral {
  std::string_view literal;
  uint64_t prefix;  // its first (up to 8) bytes, zero padded
  uint64_t mask;    // keeps as many bytes of a line's prefix

  constexpr explicit THeaderLiteral(std::string_view text) : literal(text), prefix(0), mask(0) {
    std::array<unsigned char, kPrefixBytes> bytes{};
    for (size_t i = 0; i < text.size() && i < kPrefixBytes; ++i) bytes[i] = static_cast<unsigned char>(text[i]);
    prefix = std::bit_cast<uint64_t>(bytes);
    mask = kPrefixMask[std::min(text.size(), kPrefixBytes)];
  }
};

namespace {

// The line beginnings looked for.
constexpr THeaderLiteral kStatusLine("SIP/2.0");
constexpr THeaderLiteral kCSeq("CSeq:");
constexpr THeaderLiteral kCallID("Call-ID:");
constexpr THeaderLiteral kExpires("Expires:");
constexpr THeaderLiteral kContentType("Content-Type:");
constexpr THeaderLiteral kSignal("Signal=");
constexpr THeaderLiteral kFrom("From:");
constexpr THeaderLiteral kTo("To:");
constexpr THeaderLiteral kContact("Contact:");
constexpr THeaderLiteral kSdpConnection("c=");
constexpr THeaderLiteral kSdpAudio("m=audio");
constexpr THeaderLiteral kWwwAuthenticate("WWW-Authenticate:");
constexpr THeaderLiteral kProxyAuthenticate("Proxy-Authenticate:");
constexpr THeaderLiteral kVia("Via:");
constexpr THeaderLiteral kRecordRoute("Record-Route:");

}  // namespace

TSIPParser::TSIPParser(std::string text) : text_(std::move(text)) {
  const char* data = text_.data();
  const size_t stored = text_.size();
  size_t size = stored;  // becomes the position of a NUL byte
  // Reserves about one span per 24 bytes of text to limit reallocation.
  lines_.reserve(size / 24 + 2);
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    for (;;) {
      end = NextLowByte(data, size, end);
      if (end == size || data[end] == '\r' || data[end] == '\n') break;
      // A NUL ends both the line and the whole text; later bytes are dropped by the resize below.
      if (data[end] == '\0') {
        size = end;
        break;
      }
      // Tabs and other low control codes stay inside the line.
      ++end;  // another control character inside the line
    }
    // A NUL at the start of a line adds no line, and so does the end of the text.
    if (pos == size) break;
    const size_t length = end - pos;
    uint64_t prefix = 0;
    // Checked against stored rather than size: bytes after a NUL still lie in the buffer, and the
    // mask clears anything past the line.
    if (pos + kPrefixBytes <= stored) {
      std::memcpy(&prefix, data + pos, kPrefixBytes);
      prefix &= kPrefixMask[std::min(length, kPrefixBytes)];
    } else {
      // Near the end of the buffer, only the line's own bytes are copied and the rest of the word
      // stays zero, matching the masked form.
      std::memcpy(&prefix, data + pos, std::min(length, kPrefixBytes));
    }
    lines_.push_back({pos, length, prefix});
    // CR LF is consumed as one line end. With LF CR, only the LF is taken here, so the next line
    // starts at the CR and is empty.
    if (end < size && data[end] == '\r') ++end;
    if (end < size && data[end] == '\n') ++end;
    pos = end;
  }
  // Every span lies before the NUL position, so cutting the text there leaves them all valid.
  text_.resize(size);
}

// lines_.at throws std::out_of_range for an index at or past LineCount().
std::string_view TSIPParser::Line(size_t index) const { return At(lines_.at(index)); }

inline bool TSIPParser::Matches(const TSpan& span, const THeaderLiteral& header) const {
  // A line shorter than the literal fails here already when the literal has at most 8
  // bytes: its padding is zero and no literal holds a NUL.
  if ((span.prefix & header.mask) != header.prefix) return false;
  // Longer literals also compare their tail. "Content-Type:" checks "Content-" in the prefix word
  // and then memcmp checks "Type:". span.length >= size keeps that comparison inside the line.
  const size_t size = header.literal.size();
  return size <= kPrefixBytes ||
         (span.length >= size &&
          std::memcmp(text_.data() + span.offset + kPrefixBytes, header.literal.data() + kPrefixBytes,
                      size - kPrefixBytes) == 0);
}

bool TSIPParser::FindFirst(const THeaderLiteral& header, std::string_view& line) const {
  for (const TSpan& span : lines_) {
    if (Matches(span, header)) {
      line = At(span);
      return true;
    }
  }
  line = {};
  return false;
}

// Searches from the end; GetCSeqNumber uses it to read the last CSeq line.
bool TSIPParser::FindLast(const THeaderLiteral& header, std::string_view& line) const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (Matches(*it, header)) {
      line = At(*it);
      return true;
    }
  }
  line = {};
  return false;
}

std::string TSIPParser::WholeLine(const THeaderLiteral& header) const {
  std::string_view line;
  if (!FindFirst(header, line)) return {};
  std::string result;
  result.reserve(line.size() + 2);
  result.append(line).append("\r\n");
  return result;
}

// Request lines end with "SIP/2.0" but do not begin with it, so only a status line matches.
// "SIP/2.0 200 OK" gives "200".
std::string TSIPParser::GetStatusCode() const {
  std::string_view line;
  FindFirst(kStatusLine, line);
  return std::string(Sub(line, 8, 3));
}

// "CSeq: 102 INVITE" gives "INVITE". A trailing blank gives empty text.
std::string TSIPParser::GetCSeqMethod() const {
  std::string_view line;
  FindFirst(kCSeq, line);
  const size_t blank = line.rfind(' ');
  return std::string(blank == npos ? line : line.substr(blank + 1));
}

// "CSeq: 102 INVITE" slices " 102 INVITE", drops the leading blank, and returns the text before
// the next blank: "102".
std::string TSIPParser::GetCSeqNumber() const {
  std::string_view line;
  FindLast(kCSeq, line);
  std::string_view value = Sub(line, 5, kValueLimit);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  std::string_view number;
  if (!Before(value, ' ', number)) return {};
  return std::string(number);
}

std::string TSIPParser::GetCallID() const {
  std::string_view line;
  FindFirst(kCallID, line);
  // Cuts at 100 characters before trimming, so leading blanks count toward the limit.
  return std::string(Trim(Sub(line, 8, kValueLimit)));
}

std::string TSIPParser::GetExpires() const {
  std::string_view line;
  FindFirst(kExpires, line);
  return std::string(Trim(Sub(line, 8, kExpiresLimit)));
}

std::string TSIPParser::GetContentType() const {
  std::string_view line;
  FindFirst(kContentType, line);
  // 13 is the length of "Content-Type:", as 7 below is that of "Signal=".
  return std::string(Trim(Sub(line, 13, kValueLimit)));
}

std::string TSIPParser::GetSignal() const {
  std::string_view line;
  FindFirst(kSignal, line);
  return std::string(Trim(Sub(line, 7, kValueLimit)));
}

std::string TSIPParser::GetFromLine() const { return WholeLine(kFrom); }

std::string TSIPParser::GetToLine() const { return WholeLine(kTo); }

std::string TSIPParser::GetViaLines() const {
  std::string result;
  for (const TSpan& span : lines_) {
    if (Matches(span, kVia)) result.append(At(span)).append("\r\n");
  }
  return result;
}

std::string TSIPParser::TagOf(const THeaderLiteral& header) const {
  std::string_view line;
  std::string_view tag;
  // "From: <sip:a@h>;tag=abc;x=1" gives "abc;x=1".
  if (!FindFirst(header, line) || !After(line, "tag=", kValueLimit, tag)) return {};
  return std::string(tag);
}

std::string TSIPParser::GetFromTag() const { return TagOf(kFrom); }

std::string TSIPParser::GetToTag() const { return TagOf(kTo); }

// "From: <sip:alice@host>;tag=1" gives "alice@host>;tag=1" after "sip:" and then "alice" before
// the '@'.
std::string TSIPParser::GetFromUser() const {
  const std::string fromLine = GetFromLine();
  std::string_view value = fromLine;
  std::string_view part;
  if (After(value, "sip:", kValueLimit, part)) value = Trim(part);
  if (Before(value, '@', part)) value = part;
  return std::string(value);
}

// "From: \"Bob\" <sip:bob@h>" trims to "\"Bob\" <sip:bob@h>", and the text between the quotes
// gives "Bob". Without a quote, the URI's user part is used, as in GetFromUser.
std::string TSIPParser::GetFriendlyName() const {
  const std::string fromLine = GetFromLine();
  std::string_view value;
  if (After(fromLine, "From:", kValueLimit, value)) value = Trim(value);
  std::string_view part;
  if (After(value, "\"", kValueLimit, part)) {
    // A display name without its closing quote gives an empty text.
    if (!Before(Trim(part), '"', value)) value = {};
  } else if (After(value, "sip:", kValueLimit, part)) {
    value = Trim(part);
    if (Before(value, '@', part)) value = part;
  }
  return std::string(value);
}

std::string TSIPParser::GetContactUri() const {
  std::string_view line;
  FindFirst(kContact, line);
  std::string_view value = Trim(Sub(line, 8, kValueLimit));
  std::string_view part;
  if (After(value, "<", kValueLimit, part)) value = Trim(part);
  if (Before(value, '>', part)) value = part;
  if (Before(value, ';', part)) value = part;
  return std::string(value);
}

// Record-Route values are joined with commas, split at every comma, and written back in reverse.
// "Record-Route: <a>, <b>" followed by "Record-Route: <c>" gives "Route: <c>,<b>,<a>\r\n".
std::string TSIPParser::GetRouteLine() const {
  std::string gathered;
  bool any = false;
  for (const TSpan& span : lines_) {
    if (!Matches(span, kRecordRoute)) continue;
    if (any) gathered += ',';
    gathered.append(Trim(Sub(At(span), 13, kValueLimit)));
    any = true;
  }
  if (!any) return {};

  std::vector<std::string_view> entries;
  std::string_view rest = gathered;
  for (;;) {
    const size_t comma = rest.find(',');
    entries.push_back(Trim(rest.substr(0, comma)));
    if (comma == npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::string route;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it != entries.rbegin()) route += ',';
    route.append(*it);
  }
  // A single Record-Route line with an empty value gives no Route line.
  if (route.empty()) return {};
  return "Route: " + route + "\r\n";
}

std::string TSIPParser::GetSdpAddress() const {
  std::string_view line;
  FindFirst(kSdpConnection, line);
  // Only the first "c=" line is checked; one with IP6 gives empty text.
  const size_t ip4 = line.find("IP4");
  if (ip4 == npos) return {};
  return std::string(Trim(Sub(line, ip4 + 4, kSdpAddressLimit)));
}

std::string TSIPParser::GetSdpAudioPort() const {
  std::string_view line;
  FindFirst(kSdpAudio, line);
  // "m=audio 49170 RTP/AVP 0" slices "49170 RTP/AVP 0" and keeps at most 11 leading digits:
  // "49170".
  const std::string_view from = Sub(line, 8);
  size_t digits = 0;
  while (digits < from.size() && digits < kPortDigitLimit && from[digits] >= '0' && from[digits] <= '9') ++digits;
  return std::string(from.substr(0, digits));
}

// For every matching line, appends the text after the opener up to the next quote, or to the line
// end without one. Values from several lines are joined with no separator. 'Digest realm="x",
// nonce="n1"' with the opener nonce=" gives "n1".
std::string TSIPParser::ChallengeValue(const THeaderLiteral& header, std::string_view opener) const {
  std::string result;
  for (const TSpan& span : lines_) {
    std::string_view value;
    if (!Matches(span, header) || !After(At(span), opener, npos, value)) continue;
    result.append(value.substr(0, value.find('"')));
  }
  return result;
}

std::string TSIPParser::GetWwwRealm() const { return ChallengeValue(kWwwAuthenticate, "realm=\""); }
std::string TSIPParser::GetWwwNonce() const { return ChallengeValue(kWwwAuthenticate, "nonce=\""); }
std::string TSIPParser::GetWwwOpaque() const { return ChallengeValue(kWwwAuthenticate, "opaque=\""); }
std::string TSIPParser::GetWwwQop() const { return ChallengeValue(kWwwAuthenticate, "qop=\""); }
std::string TSIPParser::GetProxyRealm() const { return ChallengeValue(kProxyAuthenticate, "realm=\""); }
std::string TSIPParser::GetProxyNonce() const { return ChallengeValue(kProxyAuthenticate, "nonce=\""); }
std::string TSIPParser::GetProxyOpaque() const { return ChallengeValue(kProxyAuthenticate, "opaque=\""); }
std::string TSIPParser::GetProxyQop() const { return ChallengeValue(kProxyAuthenticate, "qop=\""); }

}  // namespace vox
