// Parameter lists of plug-in calls and the allocator both sides share.
//
// Every node and value block of a list, and every text or byte block inside a
// writable parameter, is allocated through the one process-wide allocator, so
// the host can free whatever the plug-in put in the list, and the plug-in can
// replace what the host put there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "common/buffers.h"
#include "common/plugin_abi.h"

namespace corvada {

// The allocator handed to plug-ins. realloc answers null for size 0 and for
// SIZE_MAX and leaves the old block untouched then.
[[nodiscard]] PluginAllocator& GetPluginAllocator();

// One call's parameter list. Owns every node and block in it, including those
// the plug-in added or replaced, and frees them all when destroyed.
class PluginParameters {
 public:
  PluginParameters();
  ~PluginParameters();
  PluginParameters(const PluginParameters&) = delete;
  PluginParameters& operator=(const PluginParameters&) = delete;

  [[nodiscard]] PluginParameterList* list() { return &m_list; }

  // Appends a node holding a copy of size bytes at value. False when the
  // allocator fails (the list is then as it was).
  [[nodiscard]] bool Add(std::size_t position, const void* value, std::size_t size);
  template <typename T>
  [[nodiscard]] bool AddValue(std::size_t position, const T& value) {
    return Add(position, &value, sizeof(T));
  }
  // A writable text holding a copy of text with its NUL; null text when none.
  [[nodiscard]] bool AddWritableString(std::size_t position, const std::u16string* text);
  // A writable buffer holding a copy of data; null data when empty or none.
  [[nodiscard]] bool AddWritableBuffer(std::size_t position, const ByteBuffer* data);

  // The first node at position whose block is set and exactly size bytes.
  [[nodiscard]] const void* Find(std::size_t position, std::size_t size) const;
  template <typename T>
  [[nodiscard]] std::optional<T> Read(std::size_t position) const {
    const void* block = Find(position, sizeof(T));
    if (!block) return std::nullopt;
    T value;
    std::memcpy(&value, block, sizeof(T));
    return value;
  }

  // Number of nodes now in the list (the plug-in may have added some).
  [[nodiscard]] std::size_t NodeCount() const;

 private:
  [[nodiscard]] PluginParameterNode* AppendNode(std::size_t position, void* block, std::size_t size);
  [[nodiscard]] PluginParameterNode* AddBlock(std::size_t position, const void* value, std::size_t size);

  PluginParameterList m_list;
  PluginParameterNode* m_last = nullptr;
  // The host's nodes whose blocks hold a writable text or buffer; their inner
  // blocks are freed with the list.
  std::set<const PluginParameterNode*> m_writableStrings;
  std::set<const PluginParameterNode*> m_writableBuffers;
};

// The bytes of a writable buffer as read back from the plug-in; empty when its
// data pointer is null.
[[nodiscard]] ByteBuffer CopyWritableBuffer(const PluginWritableBuffer& buffer);
// The text of a writable string up to its NUL.
[[nodiscard]] std::u16string CopyWritableString(const PluginWritableString& text);

}  // namespace corvada
