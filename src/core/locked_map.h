// Lookups in a map of shared handles that a mutex guards: the handle is copied or
// moved out under the lock, so the caller uses it after the lock is gone.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace oc {

// The value under `id`, or null.
template <class Map>
typename Map::mapped_type lockedFind(std::mutex& mu, Map& map, const std::string& id) {
  std::lock_guard lock(mu);
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

// The value under `id`, taken out of the map; null when there is none.
template <class Map>
typename Map::mapped_type lockedTake(std::mutex& mu, Map& map, const std::string& id) {
  std::lock_guard lock(mu);
  auto it = map.find(id);
  if (it == map.end()) return nullptr;
  auto value = std::move(it->second);
  map.erase(it);
  return value;
}

}  // namespace oc
