#pragma once
// The text of the session's REGISTER requests, and the Via branch they carry.
#include <cstdint>
#include <string>

namespace vox {

// The three forms of REGISTER: the first one of an attempt, the one that answers a
// challenge, and the un-REGISTER (expires 0).
enum class TRegisterForm { First, WithCredentials, Ending };

struct TRegisterFields {
  std::string ServerIP;
  std::string LocalIP;
  std::string LocalPort;
  std::string UserName;
  std::string MaxForwards;
  std::string Branch;
  std::string CallID;
  int32_t CSeq = 0;
  // The credentials header line with its "\r\n"; used by the forms with credentials and
  // ending only.
  std::string Credentials;
};

// The whole REGISTER text: request line, Via, Max-Forwards, To, From, Call-ID, CSeq,
// Contact, the credentials line (not in the first form), Content-Length 0, an empty line.
std::string BuildRegisterText(const TRegisterFields& fields, TRegisterForm form);

// A new Via branch: "z9hG4bK" and the first 10 hex digits of the MD5 of a random number
// 0..999 followed by the local time text; 17 characters.
std::string NewBranch();

// A new branch that differs from previous (a request must never reuse the branch of the
// one before it, also when the random number and the time text repeat).
std::string NewBranchOtherThan(const std::string& previous);

}  // namespace vox
