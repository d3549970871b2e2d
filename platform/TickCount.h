#pragma once
// Milliseconds since an arbitrary start, unsigned 32-bit, wrapping after about 49.7 days.
// Compare two ticks by their difference (uint32_t(now - then)), never by "<".
#include <cstdint>

namespace vox {

uint32_t GetTickCount();

}  // namespace vox
