#pragma once
// One SIP message text taken apart into lines, with one operation per value that the
// stack reads from a received message. Header lines are found by comparing the start of
// each line with the header name byte for byte, with case; a missing value is an empty
// text, never an error. The text is kept once; the lines are spans into it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

// A header name prepared for comparison with the start of a line.
struct THeaderLiteral;

class TSIPParser {
public:
  // Splits the text into lines: a NUL byte ends the text; CR LF, a lone CR and a lone LF
  // each end one line (LF CR ends a line and then an empty one); a final line end makes
  // no extra empty line.
  explicit TSIPParser(std::string text);

  size_t LineCount() const { return lines_.size(); }
  // The line without its line end; index below LineCount().
  std::string_view Line(size_t index) const;

  // Characters 9 to 11 of the first "SIP/2.0" line: the code of a status line.
  std::string GetStatusCode() const;
  // What follows the last blank of the first "CSeq:" line (the whole line without one).
  std::string GetCSeqMethod() const;
  // The number of the last "CSeq:" line; empty when no blank follows it.
  std::string GetCSeqNumber() const;
  std::string GetCallID() const;       // at most 100 characters
  std::string GetExpires() const;      // at most 20 characters
  std::string GetContentType() const;  // at most 100 characters
  std::string GetSignal() const;       // the "Signal=" line of an INFO body
  // The first From / To line as received, with "\r\n".
  std::string GetFromLine() const;
  std::string GetToLine() const;
  // Every Via line as received, each with "\r\n", in message order.
  std::string GetViaLines() const;
  // At most 100 characters after the first "tag=" of the first From / To line, any later
  // parameters included.
  std::string GetFromTag() const;
  std::string GetToTag() const;
  // The user part of the From URI.
  std::string GetFromUser() const;
  // The quoted display name of the From header, else the user part of its URI.
  std::string GetFriendlyName() const;
  // The first Contact URI without angle brackets and parameters.
  std::string GetContactUri() const;
  // "Route: " with every Record-Route entry in reverse order and "\r\n", or empty.
  std::string GetRouteLine() const;
  // The address of the first "c=" line when it is IP4, else empty.
  std::string GetSdpAddress() const;
  // The port digits of the first "m=audio" line (empty unless position 9 is a digit).
  std::string GetSdpAudioPort() const;

  // Challenge parameters: the quoted values of every matching header line, joined.
  std::string GetWwwRealm() const;
  std::string GetWwwNonce() const;
  std::string GetWwwOpaque() const;
  std::string GetWwwQop() const;
  std::string GetProxyRealm() const;
  std::string GetProxyNonce() const;
  std::string GetProxyOpaque() const;
  std::string GetProxyQop() const;

private:
  // A line: where it lies in the text, and its first (up to 8) bytes as one word, zero
  // padded, so that a header name is compared with a mask and one comparison.
  struct TSpan {
    size_t offset;
    size_t length;
    uint64_t prefix;
  };
  std::string_view At(const TSpan& span) const { return std::string_view(text_.data() + span.offset, span.length); }
  bool Matches(const TSpan& span, const THeaderLiteral& header) const;
  // The first / last line that begins with the header literal; an empty view and false
  // when none does.
  bool FindFirst(const THeaderLiteral& header, std::string_view& line) const;
  bool FindLast(const THeaderLiteral& header, std::string_view& line) const;
  // The first matching line with its "\r\n", or empty.
  std::string WholeLine(const THeaderLiteral& header) const;
  std::string TagOf(const THeaderLiteral& header) const;
  std::string ChallengeValue(const THeaderLiteral& header, std::string_view opener) const;

  std::string text_;
  std::vector<TSpan> lines_;
};

}  // namespace vox
