#pragma once
// Matching of a sent SIP text against a template: literal bytes must be equal; "{name}"
// stands for a value that the caller's placeholder handler checks and steps over.
#include <functional>
#include <string>

namespace vox::test {

// Checks the value at text[t] for the placeholder name; on success moves t past it. On
// failure sets why and returns false.
using TPlaceholder = std::function<bool(const std::string& name, const std::string& text, size_t& t, std::string& why)>;

bool MatchPattern(const std::string& pattern, const std::string& text, const TPlaceholder& placeholder,
                  std::string& why);

}  // namespace vox::test
