/*
 * Keeps a counted set of watched folders under one mutex, each keyed by the canonical form of its
 * normalised path, so registering, unregistering and lookups all compare the same key.
 */
#include "engine/watched_folders.h"

#include "common/paths.h"

namespace corvada {

namespace {

std::string WatchedKey(std::string_view folder) { return CanonicalPath(NormalizePath(folder)); }

}  // namespace

void WatchedFolders::Register(std::string_view folder) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_folders.insert(WatchedKey(folder));
}

void WatchedFolders::Unregister(std::string_view folder) {
  std::lock_guard<std::mutex> hold(m_mutex);
  auto found = m_folders.find(WatchedKey(folder));
  // Erasing the found iterator removes one registration; erasing by key would drop every hot
  // folder's count at once.
  if (found != m_folders.end()) m_folders.erase(found);
}

bool WatchedFolders::Contains(std::string_view folder) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_folders.count(WatchedKey(folder)) > 0;
}

}  // namespace corvada
