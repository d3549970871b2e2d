#pragma once
// The current local date and time as the user's locale writes them
// ("short date", e.g. 12/15/26, and "long time", e.g. 06:31:07).
#include <string>

namespace vox {

std::string ShortDateText();
std::string LongTimeText();

}  // namespace vox
