// The folders hot folders watch now. A printed file moved into one of them
// would be handed over and printed again, so the move refuses them.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace corvada {

class WatchedFolders {
 public:
  // Counted: two hot folders may watch one folder.
  void Register(std::string_view folder);
  void Unregister(std::string_view folder);
  [[nodiscard]] bool Contains(std::string_view folder) const;

 private:
  mutable std::mutex m_mutex;
  std::multiset<std::string> m_folders;  // canonical forms of the normalised paths
};

}  // namespace corvada
