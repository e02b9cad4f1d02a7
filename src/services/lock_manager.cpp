/*
 * Keeps named locks, each with an end time on the scaled or the unscaled game clock. No timer
 * runs: IsLock compares the end time with the clock and calls UnLock once it has passed, and
 * TryLock relies on that to find the name free. Records move between lockMap and cacheList, both
 * in the runtime's state: UnLock puts a record into the cache, and Lock takes one from there
 * before a new one is made.
 */
#include "services/lock_manager.h"

#include <cmath>
#include <deque>
#include <map>
#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

struct LockManagerState {
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::shared_ptr<LockInfo>, std::less<>> lockMap;
  std::deque<std::shared_ptr<LockInfo>> cacheList;
};

LockManagerState& State() {
  return Runtime::Current().State<LockManagerState>();
}

// Now on the lock's clock, in the float the end time is kept in.
float Now(bool isUnScaletime) {
  const FrameTime& t = Runtime::Current().player().time();
  return static_cast<float>(isUnScaletime ? t.unscaledTime : t.time);
}

}  // namespace

float LockManager::IsLock(std::string_view lockName, int32_t validNum) {
  auto& map = State().lockMap;
  auto it = map.find(lockName);
  if (it == map.end()) return 0;
  const LockInfo& info = *it->second;
  const float now = Now(info.isUnScaletime);
  if (now < info.endtime) {
    const float f = std::pow(10.0f, static_cast<float>(validNum));
    // Rounds up, so a running lock does not read as 0: 1.234 s left with validNum 2 gives f = 100,
    // ceil(123.4) = 124 and a result of 1.24.
    float remaining = std::ceil((info.endtime - now) * f) / f;
    // A factor out of the float range gives no rounded value: the exact remainder serves.
    if (!std::isfinite(remaining)) remaining = info.endtime - now;
    if (remaining > 0) return remaining;
  }
  UnLock(lockName);
  return 0;
}

bool LockManager::TryLock(std::string_view lockName, float duration, bool isUnScaletime) {
  if (IsLock(lockName, 2) > 0) return false;
  Lock(lockName, duration, isUnScaletime);
  return true;
}

void LockManager::Lock(std::string_view lockName, float duration, bool isUnScaletime) {
  auto& map = State().lockMap;
  auto it = map.find(lockName);
  // A name already locked keeps its record, and its clock and end time are overwritten below.
  if (it == map.end()) it = map.emplace(std::string(lockName), GetLock()).first;
  LockInfo& info = *it->second;
  info.lockName.assign(lockName);
  info.isUnScaletime = isUnScaletime;
  info.endtime = Now(isUnScaletime) + duration;
}

void LockManager::AddTime(std::string_view lockName, float duration) {
  auto& map = State().lockMap;
  auto it = map.find(lockName);
  // Counts from the old end, not from now: an end of 10 plus 5 gives 15, even if the clock already
  // shows 12.
  if (it != map.end()) it->second->endtime += duration;
}

void LockManager::UnLock(std::string_view lockName) {
  auto& map = State().lockMap;
  auto it = map.find(lockName);
  if (it == map.end()) return;
  // The move leaves a null pointer in the map, so the entry has to be erased right after.
  PutLock(std::move(it->second));
  map.erase(it);
}

std::shared_ptr<const LockInfo> LockManager::Find(std::string_view lockName) {
  auto& map = State().lockMap;
  auto it = map.find(lockName);
  return it == map.end() ? nullptr : it->second;
}

size_t LockManager::cachedCount() {
  return State().cacheList.size();
}

std::shared_ptr<LockInfo> LockManager::GetLock() {
  auto& cache = State().cacheList;
  if (cache.empty()) return std::make_shared<LockInfo>();
  auto info = std::move(cache.front());
  cache.pop_front();
  // Released records keep their old values while cached and are reset only here, on reuse.
  ClearLock(*info);
  return info;
}

void LockManager::PutLock(std::shared_ptr<LockInfo> info) {
  State().cacheList.push_back(std::move(info));
}

void LockManager::ClearLock(LockInfo& info) {
  info.lockName.clear();
  info.endtime = 0;
  info.isUnScaletime = false;
}

}  // namespace hs
