/*
 * Formats the current local time with std::put_time in the environment's locale. It falls back to
 * the classic locale when that locale cannot be built.
 */
#include "platform/DateTimeText.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace vox {
namespace {

std::locale UserLocale() {
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    return std::locale::classic();  // LANG names a locale that is not installed
  }
}

std::string FormatNow(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // POSIX localtime_r fills a caller-owned struct, so concurrent calls do not share a result
  // buffer.
  localtime_r(&now, &local);
  std::ostringstream out;
  out.imbue(UserLocale());
  out << std::put_time(&local, format);
  return out.str();
}

}  // namespace

std::string ShortDateText() { return FormatNow("%x"); }
std::string LongTimeText() { return FormatNow("%X"); }

}  // namespace vox
