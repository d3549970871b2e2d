#pragma once
// The shared pseudo-random generator, safe to call from any thread.
#include <cstdint>

namespace vox {

// Seeds the generator from the clock.
void Randomize();
// A pseudo-random integer in 0 .. range-1 (0 when range is 0).
uint32_t Random(uint32_t range);

}  // namespace vox
