/*
 * A single mt19937 behind a mutex, seeded once from std::random_device and reseeded on demand.
 */
#include "platform/Random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace vox {
namespace {

std::mutex generatorLock;
std::mt19937& Generator() {
  static std::mt19937 generator(std::random_device{}());
  return generator;
}

}  // namespace

void Randomize() {
  std::lock_guard<std::mutex> lock(generatorLock);
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  // Both 32-bit halves of the clock count go into the seed together with a random_device value.
  std::seed_seq seed{static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), std::random_device{}()};
  Generator().seed(seed);
}

uint32_t Random(uint32_t range) {
  // Returns before taking the lock, since range - 1 would wrap to the full 32-bit range.
  if (range == 0) return 0;
  std::lock_guard<std::mutex> lock(generatorLock);
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(Generator());
}

}  // namespace vox
