/*
 * Works out indexes for the list templates: a random one from a generator kept in the runtime's
 * state, a seeded one computed from its arguments alone, and the range check for seeded picks and
 * removals.
 */
#include "util/list_extension.h"

#include "platform/core/runtime.h"

namespace hs {
namespace {

struct ListState {
  std::mt19937 random{std::random_device{}()};
};

}  // namespace

std::mt19937& ListExtension::random() {
  return Runtime::Current().State<ListState>().random;
}

size_t ListExtension::RandomIndex(size_t count) {
  // count must be at least 1, as 0 - 1 would wrap to the largest size_t; Random returns before
  // this for an empty list.
  std::uniform_int_distribution<size_t> pick(0, count - 1);
  return pick(random());
}

size_t ListExtension::SeededIndex(size_t count, int32_t seed) {
  // 32-bit wrap-around, as the generator this mirrors computes it; % keeps the dividend's sign.
  const auto step = static_cast<int32_t>(static_cast<uint32_t>(seed) * 9301u + 49297u);
  const int32_t r = step % 233280;
  // For seed 1 and 10 elements: step 58598, position about 2.51, index 2.
  const float position = static_cast<float>(r) / 233280.0f * static_cast<float>(count);
  const auto index = static_cast<int64_t>(position);
  return CheckIndex(index, count);
}

size_t ListExtension::CheckIndex(int64_t index, size_t count) {
  if (index < 0 || static_cast<uint64_t>(index) >= count) {
    throw std::out_of_range("index " + std::to_string(index) + " is outside the list of " +
                            std::to_string(count) + " elements");
  }
  return static_cast<size_t>(index);
}

}  // namespace hs
