/*
 * Formats REGISTER requests from a fields struct and makes Via branch ids; the form decides the
 * Contact expiry and whether the credentials line is included.
 */
#include "sip/RegisterText.h"

#include "platform/DateTimeText.h"
#include "platform/Random.h"
#include "sip/MD5String.h"

namespace vox {
namespace {

constexpr const char* BranchCookie = "z9hG4bK";
constexpr size_t BranchDigestChars = 10;
constexpr uint32_t BranchRandomRange = 1000;  // 0..999

}  // namespace

std::string BuildRegisterText(const TRegisterFields& f, TRegisterForm form) {
  // Ending asks for expires=0 to remove the binding; the other forms ask for 3600 seconds.
  const char* contactEnding = form == TRegisterForm::Ending ? ">;expires=0;q=0.90" : ">;expires=3600;q=0.90";
  std::string text;
  text.reserve(512 + f.Credentials.size());
  text += "REGISTER sip:" + f.ServerIP + " SIP/2.0\r\n";
  text += "Via: SIP/2.0/UDP " + f.LocalIP + ":" + f.LocalPort + ";rport;branch=" + f.Branch + "\r\n";
  text += "Max-Forwards: " + f.MaxForwards + "\r\n";
  text += "To: <sip:" + f.UserName + "@" + f.ServerIP + ">\r\n";
  text += "From: <sip:" + f.UserName + "@" + f.ServerIP + ">\r\n";
  text += "Call-ID: " + f.CallID + "\r\n";
  text += "CSeq: " + std::to_string(f.CSeq) + " REGISTER\r\n";
  text += "Contact: <sip:" + f.UserName + "@" + f.LocalIP + ":" + f.LocalPort + contactEnding + "\r\n";
  // Credentials already ends in \r\n, so it is appended as a whole line.
  if (form != TRegisterForm::First) text += f.Credentials;
  text += "Content-Length: 0\r\n";
  text += "\r\n";
  return text;
}

std::string NewBranch() {
  return BranchCookie +
         MD5String(std::to_string(Random(BranchRandomRange)) + LongTimeText()).substr(0, BranchDigestChars);
}

std::string NewBranchOtherThan(const std::string& previous) {
  std::string branch = NewBranch();
  while (branch == previous) branch = NewBranch();
  return branch;
}

}  // namespace vox
