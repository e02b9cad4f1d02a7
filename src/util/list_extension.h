// List helpers over std::vector: ends, random and seeded picks, remove-and-return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace hs {

class ListExtension {
 public:
  // The last element (removed when `remove`); the default value for an empty list.
  template <class T>
  static T Top(std::vector<T>& list, bool remove = false) {
    if (list.empty()) return T{};
    T value = list.back();
    if (remove) list.pop_back();
    return value;
  }

  template <class T>
  static T Bottom(std::vector<T>& list, bool remove = false) {
    if (list.empty()) return T{};
    T value = list.front();
    if (remove) list.erase(list.begin());
    return value;
  }

  // An element at a uniformly drawn index (from `random()`), removed when `remove`.
  template <class T>
  static T Random(std::vector<T>& list, bool remove = false) {
    if (list.empty()) return T{};
    const size_t index = RandomIndex(list.size());
    T value = list[index];
    if (remove) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return value;
  }

  // The element at a position derived from `seed` alone; the same seed and count give the same
  // element on every device. A seed whose step is negative throws std::out_of_range.
  template <class T>
  static T SeededRandom(const std::vector<T>& list, int32_t seed) {
    if (list.empty()) return T{};
    return list[SeededIndex(list.size(), seed)];
  }

  // Throws std::out_of_range for an index outside a non-empty list.
  template <class T>
  static T RemoveAtAndReturnAt(std::vector<T>& list, int32_t index) {
    if (list.empty()) return T{};
    const size_t at = CheckIndex(index, list.size());
    T value = std::move(list[at]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    return value;
  }

  // The class-level generator of Random, seeded differently in each run.
  static std::mt19937& random();
  static size_t RandomIndex(size_t count);
  // Checked index of SeededRandom.
  static size_t SeededIndex(size_t count, int32_t seed);
  // The index as a position; throws std::out_of_range for one outside the list.
  static size_t CheckIndex(int64_t index, size_t count);
};

}  // namespace hs
