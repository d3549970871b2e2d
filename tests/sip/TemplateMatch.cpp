/*
 * Walks the template and the text side by side. Literal bytes must match one for one. Each {name}
 * is handed to the caller's placeholder handler, which checks the value at the current text
 * position and moves t past it. A match needs both strings used up.
 */
#include "sip/TemplateMatch.h"

namespace vox::test {

bool MatchPattern(const std::string& pattern, const std::string& text, const TPlaceholder& placeholder,
                  std::string& why) {
  size_t p = 0;
  size_t t = 0;
  while (p < pattern.size()) {
    if (pattern[p] != '{') {
      if (t >= text.size() || text[t] != pattern[p]) {
        why = "differs at byte " + std::to_string(t) + ": expected ..." + pattern.substr(p, 40) + "\ngot ..." +
              text.substr(t, 40);
        return false;
      }
      ++p;
      ++t;
      continue;
    }
    const size_t close = pattern.find('}', p);
    const std::string name = pattern.substr(p + 1, close - p - 1);
    p = close + 1;
    if (!placeholder(name, text, t, why)) return false;
  }
  // A text that only begins with the expanded template still fails, so trailing headers or bytes
  // are caught.
  if (t != text.size()) {
    why = "text goes on after the template: " + text.substr(t, 40);
    return false;
  }
  return true;
}

}  // namespace vox::test
